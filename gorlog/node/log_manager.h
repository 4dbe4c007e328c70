#pragma once
// The plain functions behind the module's six JavaScript functions: each
// calls the manager facade, turns every exception into a false result and
// keeps the text of the last failure for getLastError.
//
//   LogManager::initialize("1.2.0", "", "/var/log/app", "/etc/app");  // true
//   LogManager::enableLogger("main", true);                           // true
//   LogManager::log(30, "hello", "main", "app.js", 7);                // true
//   LogManager::exit();
//
// Any thread may call them (Node worker threads share the one engine); they
// run one at a time under one process-wide lock (log() under the engine's
// record lock, which every record takes anyway).

#include <string>
#include <string_view>

namespace LogManager {

// true at once when already initialised; false with "Failed to intialize
// logger, logRootFolder path was empty" for an empty root folder.
bool initialize(const std::string& appVersion, const std::string& sessionGuid,
                const std::string& logRootFolder, const std::string& configFolder);
// false with "Please intialize log manager using initialize" before
// initialize, with "Failed to enable logger" when no logger became current.
bool enableLogger(std::string_view name, bool enable);
// True unless the engine throws or a sink lost the record on this thread
// (no writer thread could start, a full queue, a failed synchronous write;
// the text says how many and why): records go through the current logger,
// if any.
bool log(signed char level, std::string_view message, std::string_view callerMethod,
         std::string_view callerFile, unsigned int callerLine);
// true when every record logged before is in its file; false, with the
// count of the records lost since the last flush and why, otherwise.
bool flushAll();
// Drains, exits and closes every sink; a later initialize starts afresh.
void exit();
// The text of the last failure; never cleared. Problems the engine met on
// its own threads (a logger pattern it gave up searching) count as
// failures.
std::string getLastError();

}  // namespace LogManager
