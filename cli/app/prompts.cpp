#include "app/prompts.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

constexpr int LINE_FEED = 10;
constexpr int DEL = 127;

}  // namespace

std::optional<std::string> getuser(const char* prompt) {
  std::cout << prompt << std::flush;
  std::string text;
  int c = std::getchar();
  if (c == EOF) return std::nullopt;
  for (; c != LINE_FEED && c != EOF; c = std::getchar()) {
    if (c == DEL) {
      if (!text.empty()) text.pop_back();
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::optional<std::string> readPassword(const char* prompt) {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int in = terminal >= 0 ? terminal : STDIN_FILENO;
  const int out = terminal >= 0 ? terminal : STDERR_FILENO;
  termios saved{};
  const bool quiet = ::tcgetattr(in, &saved) == 0;
  if (quiet) {
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    ::tcsetattr(in, TCSAFLUSH, &hidden);
  }
  if (::write(out, prompt, std::strlen(prompt)) < 0) {
    // The prompt is a courtesy: the line is read all the same.
  }
  // Standard input goes through its stream, which may already hold what
  // followed the user name.
  const auto next = [terminal]() -> int {
    if (terminal < 0) return std::getchar();
    for (;;) {
      char byte = 0;
      const ssize_t got = ::read(terminal, &byte, 1);
      if (got == 1) return static_cast<unsigned char>(byte);
      if (got < 0 && errno == EINTR) continue;
      return EOF;
    }
  };
  std::string text;
  int c = next();
  const bool ended = c == EOF;
  for (; c != LINE_FEED && c != EOF; c = next()) text += static_cast<char>(c);
  if (quiet) {
    ::tcsetattr(in, TCSAFLUSH, &saved);
    if (::write(out, "\n", 1) < 0) {
      // As above.
    }
  }
  if (terminal >= 0) ::close(terminal);
  if (ended) return std::nullopt;
  return text;
}

int getch() {
  termios saved{};
  const bool isTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (isTerminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  const int c = std::getchar();
  if (isTerminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return c;
}

std::string getpass(std::string prompt) {
  std::cout << prompt << std::flush;
  std::string text;
  for (int c = getch(); c != LINE_FEED && c != EOF; c = getch()) {
    if (c == DEL) {
      if (!text.empty()) {
        text.pop_back();
        std::cout << "\b \b" << std::flush;
      }
    } else {
      text += static_cast<char>(c);
      std::cout << '*' << std::flush;
    }
  }
  std::cout << std::endl;
  return text;
}
