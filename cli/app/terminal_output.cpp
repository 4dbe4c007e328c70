#include "app/terminal_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace App {

namespace {

// The first failed write of each stream, as an errno value; -1 when a write
// failed without one (a stream written behind our back).
int g_outError = 0;
int g_errError = 0;

void note(int& slot, int error) {
  if (slot == 0) slot = error != 0 ? error : -1;
}

// A stream buffer over a C stream (as the standard one is, so that C and C++
// writes keep their order) that remembers why its first write failed: the
// C stream forgets it once its buffer is dropped.
class WatchedBuffer : public std::streambuf {
 public:
  WatchedBuffer(std::FILE* file, int& failure) : m_file(file), m_failure(failure) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    errno = 0;
    if (std::fputc(traits_type::to_char_type(c), m_file) == EOF) {
      note(m_failure, errno);
      return traits_type::eof();
    }
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    errno = 0;
    const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(size), m_file);
    if (written < static_cast<std::size_t>(size)) note(m_failure, errno);
    return static_cast<std::streamsize>(written);
  }
  int sync() override {
    errno = 0;
    if (std::fflush(m_file) == 0) return 0;
    note(m_failure, errno);
    return -1;
  }

 private:
  std::FILE* m_file;
  int& m_failure;
};

// Before any static initialiser of ours: none of them may open a file that
// would land on descriptor 1 (and take the terminal's lines).
__attribute__((constructor(101))) void validDescriptorsFirst() { makeStandardDescriptorsValid(); }

void flushStream(std::FILE* file, std::ostream& stream, int& slot) {
  stream.flush();
  errno = 0;
  if (std::fflush(file) != 0) note(slot, errno);
  // A write that failed where we did not see it (the C stream used
  // directly) still left its mark.
  if (std::ferror(file) || stream.bad()) note(slot, 0);
}

std::string reason(int error) { return error > 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

void makeStandardDescriptorsValid() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: 0 to 2 are filled in order.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void watchStandardOutput() {
  // Never destroyed: a line written while the program ends still has its
  // buffer.
  static WatchedBuffer* const out = new WatchedBuffer(stdout, g_outError);
  static WatchedBuffer* const err = new WatchedBuffer(stderr, g_errError);
  std::cout.flush();
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  std::clog.rdbuf(err);
}

int finishOutput(int status) {
  flushStream(stdout, std::cout, g_outError);
  if (g_outError != 0) {
    std::cerr.clear();
    std::cerr << "vorpak-cli: write error: " << reason(g_outError) << std::endl;
  }
  flushStream(stderr, std::cerr, g_errError);
  if (status == 0 && (g_outError != 0 || g_errError != 0)) return 1;
  return status;
}

}  // namespace App
