// Running a helper program and reading what it writes, without a shell.
//
//   std::string text;
//   const int status = Utils::runProgram({"uname", "-r"}, [&](const char* data, std::size_t size) {
//     text.append(data, size);
//   });
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Utils {

// Runs argv (argv[0] looked up on PATH, this process's environment) with its
// standard output on a pipe whose content goes to sink, chunk by chunk, until
// the program closes it; with discardErrors its standard error goes to
// /dev/null, else it shares ours. Standard input is shared. Returns the exit
// code, the number of the signal that ended it (+128 when a core was
// written), or -1 when it could not be started or waited for (an empty argv
// included).
int runProgram(const std::vector<std::string>& argv, const std::function<void(const char* data, std::size_t size)>& sink,
               bool discardErrors = false);

// The first line argv writes (its line end kept), at most maxBytes of it;
// the pipe is closed once the line is in, so a program that goes on writing
// or leaves a child holding its output does not hold us up. Its standard
// error goes to /dev/null. The whole run is bounded by timeoutMs: a program
// still running then is killed. Returns the exit status as runProgram does
// (the signal's number for one killed), -1 when it could not be started.
int readFirstLine(const std::vector<std::string>& argv, std::size_t maxBytes, int timeoutMs, std::string& line);

}  // namespace Utils
