#include "system/memory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace System {
namespace {
constexpr unsigned long long PIPE_CHUNK = 4096;
}  // namespace

namespace Private {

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

MapAnswer isMappedWritable(std::uintptr_t first, std::uintptr_t last) noexcept {
  // The lines of /proc/self/maps, in address order, begin with
  // "<start>-<end> <perms>" in hexadecimal; the range must be covered
  // without a gap by mappings whose permissions hold "w".
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return MapAnswer::Unknown;
  }
  enum class Field { Start, End, Read, Write, Rest } field = Field::Start;
  std::uintptr_t lineStart = 0;
  std::uintptr_t lineEnd = 0;
  std::uintptr_t need = first;  // the first address not yet found writable
  MapAnswer answer = MapAnswer::No;
  char buffer[4096];
  bool done = false;
  while (!done) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      if (count < 0) {
        answer = MapAnswer::Unknown;
      }
      break;
    }
    for (ssize_t i = 0; i < count && !done; ++i) {
      const char c = buffer[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      switch (field) {
        case Field::Start:
        case Field::End: {
          // Hexadecimal digits up to the "-" and up to the blank.
          std::uintptr_t& value = field == Field::Start ? lineStart : lineEnd;
          if (digit >= 0) {
            value = (value << 4) | static_cast<std::uintptr_t>(digit);
          } else {
            field = field == Field::Start ? Field::End : Field::Read;
          }
          break;
        }
        case Field::Read:
          field = Field::Write;
          break;
        case Field::Write:
          // lineEnd is one past the mapping; the range is found writable up
          // to there, or it has a gap or a page that cannot be written.
          if (lineEnd > need) {
            if (lineStart > need || c != 'w') {
              done = true;
            } else if (lineEnd - 1 >= last) {
              answer = MapAnswer::Yes;
              done = true;
            } else {
              need = lineEnd;
            }
          }
          field = Field::Rest;
          break;
        case Field::Rest:
          if (c == '\n') {
            field = Field::Start;
            lineStart = 0;
            lineEnd = 0;
          }
          break;
      }
    }
  }
  close(fd);
  return answer;
}

}  // namespace Private

bool Memory::isValidWritePtr(void* address, unsigned long long size) noexcept {
  if (size == 0 || address == nullptr) {
    return false;
  }
  // Never written, not even with its own bytes: another thread may be
  // writing it. Every page must be mapped writable, and the kernel must be
  // able to read every byte (which also finds pages taken away meanwhile).
  const auto first = reinterpret_cast<std::uintptr_t>(address);
  if (size - 1 > std::numeric_limits<std::uintptr_t>::max() - first) {
    return false;  // beyond the end of the address space
  }
  const std::uintptr_t last = first + static_cast<std::uintptr_t>(size - 1);
  // A mapping that cannot be looked at (no descriptor left for the maps
  // file, say) is no proof of a writable page: the caller would write.
  if (Private::isMappedWritable(first, last) != Private::MapAnswer::Yes) {
    return false;
  }
  return isValidReadPtr(address, size);
}

bool Memory::isValidReadPtr(const void* address, unsigned long long size) noexcept {
  if (size == 0 || address == nullptr ||
      size - 1 > std::numeric_limits<std::uintptr_t>::max() -
                     reinterpret_cast<std::uintptr_t>(address)) {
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
