// LogHelper: the run's log file under /var/tmp/tarv/vorpakcli/logs, with
// optional echo of a record to standard output ("[Error] : ", "[Info] : ",
// "[Warning] : "). The functions never throw; a record that cannot be written
// is lost. Never hand them passwords, tokens, keys or decrypted contents:
// a record's held secrets (Utils::holdSecret) are masked by value and secret
// members of quoted answers by shape, and its control characters escaped,
// but only as a last guard.
#pragma once

#include <string>

class LogHelper {
 public:
  // Sets the file sink up; called once by main before anything is logged.
  // Masks the terminal first (maskTerminal).
  static void init_logger();
  // From now on every line written to standard output or error has each held
  // secret masked (Utils::maskHeldSecrets); a second call changes nothing.
  static void maskTerminal();

  static void logError(std::string text, bool print = false);
  // text directly followed by detail in the file; with print, shows the
  // error JSON's "errorMessage" of detail when it has one.
  static void logError(std::string text, std::string detail, bool print);
  // A failure of a command whose standard output stays as it is (silent, a
  // fixed text, a JSON object): logged, and one line on standard error.
  static void sayError(std::string text);
  // sayError of failure + ": " + the reason an error JSON gives (its
  // "errorDetails", after its "errorMessage" when only that names the
  // "errorCode"; else its "errorMessage"; up to the first line break); false,
  // saying nothing, when it gives none.
  static bool sayFailure(const std::string& failure, const std::string& errorJson);
  // After a failed start-up: when the folder of ours cannot be used, says on
  // standard error which level of it and why.
  static void sayUnusableFolder(const std::string& folder);
  static void logInfo(std::string text, bool print = false);
  static void logWarn(std::string text, bool print = false);
  // Below the file's severity filter: never written.
  static void logDebug(std::string text);

  // "errorMessage" of an error JSON text (first member of that name), else "".
  static std::string parseCallBack(std::string text);

  // Full path of the file being written; empty before the run's first record.
  static void getLogFilePath(std::string& path);

  // As init_logger, with another file-name pattern (folder included); lets
  // tests keep their files out of the program's log folder. Every folder
  // level below trustedParent (default: the log folder's parent) is made or
  // checked to be ours.
  static void initLoggerWithPattern(const std::string& pattern, const std::string& trustedParent = "");
};
