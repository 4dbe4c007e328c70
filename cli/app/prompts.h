// Terminal prompts of the login command.
#pragma once

#include <optional>
#include <string>

// Writes the prompt and reads one line from standard input with the terminal
// in its normal mode; DEL (127) removes the last character. End of input ends
// the entry with what was typed so far; nothing when the input ended before
// anything was typed (an empty line is an empty entry).
std::optional<std::string> getuser(const char* prompt);

// The password prompt: on the controlling terminal with its echo off when
// the process has one, else the prompt on standard error and the line from
// standard input. One line without its line feed; nothing when the input
// ended before anything was typed.
std::optional<std::string> readPassword(const char* prompt);

// Reads one character with canonical mode and echo switched off, restoring
// the terminal attributes afterwards. EOF when input ends.
int getch();

// Masked prompt: one "*" per stored character, "\b \b" for DEL. Unused by
// the commands (the login reads its password with the C library's getpass).
std::string getpass(std::string prompt);
