#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Utils {

int replaceFile(const std::string& target, const std::string& tempPath, const std::string& content, mode_t mode,
                const char*& step) {
  step = "remove";
  if (::unlink(tempPath.c_str()) != 0 && errno != ENOENT) return errno;
  step = "open";
  const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  // The umask may have narrowed the mode; secrets must not end up wider.
  (void)::fchmod(fd, mode);

  int error = 0;
  step = "write";
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0 && error == 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
    } else {
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    step = "rename";
    if (::rename(tempPath.c_str(), target.c_str()) != 0) error = errno;
  }
  if (error != 0) (void)::unlink(tempPath.c_str());
  return error;
}

}  // namespace Utils
