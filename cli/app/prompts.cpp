#include "app/prompts.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/held_secrets.h"
#include "common/temporary_paths.h"

namespace {

constexpr int LINE_FEED = 10;
constexpr int DEL = 127;

// Reads one line with next(): false when it holds more than ENTRY_MAX_BYTES
// (the reading stops there), else the line without its line feed.
template <typename Next>
bool readLine(Next next, int c, std::string& text, bool edit) {
  for (; c != LINE_FEED && c != EOF; c = next()) {
    if (edit && c == DEL) {
      if (!text.empty()) text.pop_back();
      continue;
    }
    if (text.size() == ENTRY_MAX_BYTES) return false;
    text += static_cast<char>(c);
  }
  return true;
}

// The terminal whose echo a password prompt switched off, and how it was: a
// signal that ends the run while the prompt waits gives the terminal its
// echo back first (the step runs before the run's temporary paths go).
int hiddenTerminal = -1;
termios shownModes{};

void restoreEcho() { ::tcsetattr(hiddenTerminal, TCSAFLUSH, &shownModes); }

// While the prompt waits, a stop (Ctrl-Z) hands the terminal to the shell,
// which switches the echo on again for itself; the continued prompt (fg)
// switches it off again and shows itself once more, so the user sees that
// it still waits and that what comes is hidden.
termios hiddenModes{};
int promptTerminal = -1;
const char* waitingPrompt = nullptr;
struct sigaction formerContinue {};

void hideAgain(int) {
  const int saved = errno;
  ::tcsetattr(hiddenTerminal, TCSANOW, &hiddenModes);
  if (waitingPrompt != nullptr && ::write(promptTerminal, waitingPrompt, std::strlen(waitingPrompt)) < 0) {
    // The prompt is a courtesy.
  }
  errno = saved;
}

void guardContinue(int out, const char* prompt, const termios& hidden) {
  hiddenModes = hidden;
  promptTerminal = out;
  waitingPrompt = prompt;
  struct sigaction action {};
  action.sa_handler = hideAgain;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGCONT, &action, &formerContinue);
}

void unguardContinue() { (void)::sigaction(SIGCONT, &formerContinue, nullptr); }

void guardEcho(int terminal, const termios& modes) {
  hiddenTerminal = terminal;
  shownModes = modes;
  Utils::setEndingStep(restoreEcho);
}

void unguardEcho() {
  Utils::setEndingStep(nullptr);
  hiddenTerminal = -1;
}

}  // namespace

std::optional<std::string> getuser(const char* prompt, bool* tooLong) {
  std::cout << prompt << std::flush;
  std::string text;
  const int c = std::getchar();
  if (c == EOF) return std::nullopt;
  const bool whole = readLine([] { return std::getchar(); }, c, text, true);
  if (tooLong != nullptr) *tooLong = !whole;
  if (!whole) return std::nullopt;
  return text;
}

std::optional<std::string> readPassword(const char* prompt, bool* tooLong) {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int in = terminal >= 0 ? terminal : STDIN_FILENO;
  const int out = terminal >= 0 ? terminal : STDERR_FILENO;
  termios saved{};
  const bool quiet = ::tcgetattr(in, &saved) == 0;
  if (quiet) {
    guardEcho(in, saved);
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    guardContinue(out, prompt, hidden);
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
  const int c = next();
  const bool ended = c == EOF;
  const bool whole = ended || readLine(next, c, text, false);
  if (quiet) {
    unguardContinue();
    ::tcsetattr(in, TCSAFLUSH, &saved);
    unguardEcho();
    if (::write(out, "\n", 1) < 0) {
      // As above.
    }
  }
  if (terminal >= 0) ::close(terminal);
  if (tooLong != nullptr) *tooLong = !whole;
  if (ended || !whole) return std::nullopt;
  Utils::holdSecret(text);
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
