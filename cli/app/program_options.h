// Entry of vorpak-cli's command line: parse, log the start of the run, then
// dispatch exactly one command.
#pragma once

#include <string>

// The program version: printed by --version and logged at the start of every run.
extern const std::string APPVERSION;

// Returns the exit status. Called once per process.
int parse_program_options(int argc, const char* argv[]);
