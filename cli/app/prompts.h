// Terminal prompts of the login command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Writes the prompt and reads one line from standard input with the terminal
// in its normal mode; DEL (127) removes the last character. End of input ends
// the entry with what was typed so far; nothing when the input ended before
// anything was typed (an empty line is an empty entry).
//
// Neither prompt keeps more than ENTRY_MAX_BYTES of a line: a longer one
// stops the reading and gives nothing, with tooLong (when given) set.
inline constexpr std::size_t ENTRY_MAX_BYTES = 16 * 1024;
std::optional<std::string> getuser(const char* prompt, bool* tooLong = nullptr);

// The password prompt: on the controlling terminal with its echo off when
// the process has one, else the prompt on standard error and the line from
// standard input. One line without its line feed; nothing when the input
// ended before anything was typed. A signal that ends the run while the
// echo is off switches it on again first; a stop and continue (Ctrl-Z, fg)
// switches it off again and shows the prompt once more. The password read
// is a held secret (Utils::holdSecret).
std::optional<std::string> readPassword(const char* prompt, bool* tooLong = nullptr);

// Reads one character with canonical mode and echo switched off, restoring
// the terminal attributes afterwards. EOF when input ends.
int getch();

// Masked prompt: one "*" per stored character, "\b \b" for DEL. Unused by
// the commands (the login reads its password with the C library's getpass).
std::string getpass(std::string prompt);
