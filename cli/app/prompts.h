// Terminal prompts of the login command.
#pragma once

#include <string>

// Writes the prompt and reads one line from standard input with the terminal
// in its normal mode; DEL (127) removes the last character. End of input ends
// the entry with what was typed so far.
std::string getuser(const char* prompt);

// Reads one character with canonical mode and echo switched off, restoring
// the terminal attributes afterwards. EOF when input ends.
int getch();

// Masked prompt: one "*" per stored character, "\b \b" for DEL. Unused by
// the commands (the login reads its password with the C library's getpass).
std::string getpass(std::string prompt);
