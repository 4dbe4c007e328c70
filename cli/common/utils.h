// Small shared services of vorpak-cli: the fixed date text, file permissions
// and the error JSON that accompanies a failure status.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "held_secrets.h"

namespace Utils {

// The data home, a folder: TARV_DATA_HOME when it is set and not empty,
// else "/var/lib/tarv/data", always followed by exactly one "/" (whether or
// not the variable ends in one). Every state file of a run lies below it;
// callers append their folder without a leading "/".
std::string dataHome();

// The data home when TARV_DATA_HOME is not set. The installer tool's folder
// "zel/" below it is shared with vorpak-cli: the tool reads the proxy file
// there and writes the installed-component records there, so both stay
// below this folder whatever the data home is.
inline constexpr const char* FIXED_DATA_HOME = "/var/lib/tarv/data/";

// The folder temporary files and downloads go below: TMPDIR without trailing
// slashes and links, or "/tmp" when it is unset, empty, relative or no
// folder. Reached through a link of another user, it stays as given. Whether it may be used (no other user can change a level of it)
// is checked where a folder below it is opened (Utils::ensureOwnFolders).
std::string tempRoot();

// The package cache below it: what downloads fill, the cache lock guards and
// a clean-up empties, always one folder.
std::string packageCacheFolder();

// ASCII letters lower-cased, every other byte as it is, whatever the locale.
std::string toLower(std::string text);

// The broken-down UTC time of the current second.
std::tm getCurrentTime();

// "YYYY-MM-DD hh:mm:ss.0" of a broken-down time.
std::string formatDate(std::tm time);

// Sets the ordinary permissions of a stored file (0644) or folder (0755);
// the outcome is ignored and 0 returned.
int setFilePermission(std::string& path);

// Text from a server answer (or a file it wrote) as it may be shown on a
// terminal: every control character, C0 but tab, DEL and C1 (U+0080 to
// U+009F), and every byte that is no part of a UTF-8 character is written as
// an escape; everything else stays as it is.
//   "a\x1b[2Jb" => "a\\x1b[2Jb", "line\nforged" => "line\\x0aforged",
//   "\xc2\x9b" (U+009B) => "\\u009b", "\xff" => "\\xff", "caf\xc3\xa9" stays.
// EscapeForm::Json writes every such character as "\\u00XX" (for a JSON text,
// which stays valid and means the same).
enum class EscapeForm { Terminal, Json };
std::string printable(std::string_view text, EscapeForm form = EscapeForm::Terminal);

// True when text holds a control character (C0 tab included, DEL or C1) or a
// byte that is no part of a UTF-8 character: such a text is refused as a
// file name.
bool hasControlCharacter(std::string_view text);

class ErrorMessage {
 public:
  // Writes {"errorId":..,"errorCode":..,"errorMessage":..,"errorDetails":..}
  // (all strings, compact) into out and returns 1.
  static int generateErrorJson(std::string errorId, std::string errorCode, std::string errorMessage,
                               std::string errorDetails, std::string& out);
};

}  // namespace Utils
