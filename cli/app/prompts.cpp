#include "app/prompts.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr int LINE_FEED = 10;
constexpr int DEL = 127;

}  // namespace

std::string getuser(const char* prompt) {
  std::cout << prompt << std::flush;
  std::string text;
  for (int c = std::getchar(); c != LINE_FEED && c != EOF; c = std::getchar()) {
    if (c == DEL) {
      if (!text.empty()) text.pop_back();
    } else {
      text += static_cast<char>(c);
    }
  }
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
