#include "system/memory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace System {
namespace {
constexpr unsigned long long PIPE_CHUNK = 4096;
}  // namespace

namespace Private {

// Fallback where process_vm_readv is not permitted: the bytes go through a
// pipe and come back to where they were. The kernel refuses an address it
// cannot read or write with EFAULT, and the memory ends up unchanged.
bool probeThroughPipe(void* start, unsigned long long size) noexcept {
  char* address = static_cast<char*>(start);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return true;  // nothing could be probed: no bad address was reported
  }
  bool valid = true;
  for (unsigned long long done = 0; valid && done < size;) {
    const size_t chunk = static_cast<size_t>(std::min(PIPE_CHUNK, size - done));
    const ssize_t out = write(fds[1], address + done, chunk);
    if (out < 0) {
      valid = errno != EFAULT;
      break;
    }
    ssize_t back = 0;
    while (back < out) {
      const ssize_t in = read(fds[0], address + done + back, static_cast<size_t>(out - back));
      if (in <= 0) {
        valid = !(in < 0 && errno == EFAULT);
        break;
      }
      back += in;
    }
    if (back < out) {
      break;
    }
    done += static_cast<unsigned long long>(out);
  }
  close(fds[0]);
  close(fds[1]);
  return valid;
}

bool probeReadThroughPipe(const void* start, unsigned long long size) noexcept {
  const char* address = static_cast<const char*>(start);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return true;  // nothing could be probed: no bad address was reported
  }
  bool valid = true;
  char scratch[PIPE_CHUNK];
  for (unsigned long long done = 0; valid && done < size;) {
    const size_t chunk = static_cast<size_t>(std::min(PIPE_CHUNK, size - done));
    const ssize_t out = write(fds[1], address + done, chunk);
    if (out <= 0) {
      valid = !(out < 0 && errno == EFAULT);
      break;
    }
    // Drain what went in so the pipe never fills.
    for (ssize_t back = 0; back < out;) {
      const ssize_t in = read(fds[0], scratch, static_cast<size_t>(out - back));
      if (in <= 0) {
        break;
      }
      back += in;
    }
    done += static_cast<unsigned long long>(out);
  }
  close(fds[0]);
  close(fds[1]);
  return valid;
}

}  // namespace Private

bool Memory::isValidWritePtr(void* address, unsigned long long size) noexcept {
  if (size == 0) {
    return false;
  }
  if (address == nullptr) {
    return false;
  }
  // Copying the range onto itself through the kernel tests it for writing
  // without changing a byte: the kernel answers EFAULT for a bad address.
  iovec local{address, static_cast<size_t>(size)};
  iovec remote{address, static_cast<size_t>(size)};
  const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (copied >= 0) {
    return static_cast<unsigned long long>(copied) == size;
  }
  if (errno == EFAULT) {
    return false;
  }
  if (errno == ENOSYS || errno == EPERM) {
    return Private::probeThroughPipe(address, size);
  }
  return true;
}

bool Memory::isValidReadPtr(const void* address, unsigned long long size) noexcept {
  if (size == 0 || address == nullptr) {
    return false;
  }
  // The kernel copies the range into a scratch buffer, a chunk at a time;
  // reading is all it does to the range.
  char scratch[PIPE_CHUNK];
  const char* start = static_cast<const char*>(address);
  for (unsigned long long done = 0; done < size;) {
    const size_t chunk = static_cast<size_t>(std::min(PIPE_CHUNK, size - done));
    iovec local{scratch, chunk};
    iovec remote{const_cast<char*>(start + done), chunk};
    const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (copied < 0 && (errno == ENOSYS || errno == EPERM)) {
      return Private::probeReadThroughPipe(start + done, size - done);
    }
    if (copied < 0) {
      return errno != EFAULT;
    }
    if (static_cast<size_t>(copied) != chunk) {
      return false;
    }
    done += chunk;
  }
  return true;
}

}  // namespace System
