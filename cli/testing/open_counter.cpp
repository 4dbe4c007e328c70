/*
 * Counts file opens through inotify: the constructor sets a watch per folder, the kernel queues
 * events as files are opened, and counts() drains that queue into m_counts, which adds up from
 * call to call.
 */
#include "testing/open_counter.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Testing {

OpenCounter::OpenCounter(const std::vector<std::string>& folders) {
  // Non-blocking, so the read in counts() fails once the queue is empty and ends the loop instead
  // of waiting for another open.
  m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
  for (const std::string& folder : folders) {
    const int wd = ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN);
    if (wd < 0) {
      ::close(m_fd);
      throw std::runtime_error("inotify watch of " + folder + ": " + std::strerror(errno));
    }
    m_folders[wd] = folder;
  }
}

OpenCounter::~OpenCounter() {
  if (m_fd >= 0) ::close(m_fd);
}

std::map<std::string, int> OpenCounter::counts() {
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      // An open of the watched folder itself carries no name (len 0), and one of a sub-folder
      // carries IN_ISDIR; neither is counted.
      if (event->len > 0 && (event->mask & IN_ISDIR) == 0) ++m_counts[m_folders[event->wd] + "/" + event->name];
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  return m_counts;
}

}  // namespace Testing
