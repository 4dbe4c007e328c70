// Internals shared by the installation roads.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/json.h"
#include "install/cache_lock.h"

namespace InstallHelperPrivate {

using PackageCache::CacheLock;

// The path made absolute against the working folder (children never see a
// relative path); messages keep the text as typed.
std::string absolutePath(const std::string& path);

// From the last "." of the file name; case-sensitive; "" without a dot.
std::string extensionOf(const std::string& path);

// The installer tool's result codes that count as success: 0 and 211
// (already installed).
bool toolSucceeded(int status);

// Runs argv in echo mode (the child's output goes to ours): its status.
int runEchoed(std::vector<std::string> argv);

// What a configuration pass keeps of the configuration file the user gave.
struct InputConfig {
  bool isObject = false;
  Json::Object members;
  std::map<std::string, std::string> preselected;  // name -> version ("" bare)
  std::string customPath;
};

// The user's configuration text for the pass whose member is key. A text
// that is no JSON object counts as unreadable (nothing preselected, nothing
// carried over); entries of the wrong type are skipped.
InputConfig parseInputConfig(const std::string& text, const std::string& key);

// A number typed at a menu: the leading decimal digits (after an optional
// "+") of the first non-blank line of standard input; 0 without digits, for
// a negative number and at end of input.
size_t readChoice();

// installPackage for a file this program downloaded: a bad file and a failed
// configuration dialogue delete it.
int installDownloaded(const std::string& file, bool force, bool silent, bool json, const std::string& config,
                      const std::string& userArgs, bool extract);

// A package is handed to a tool that runs as root only when every level from
// "/" down to it is root's or ours and writable by no one else (or sticky),
// and the file is a regular file of root or ours that no one else may write
// (Utils::HandedPath); otherwise another user could swap it between the
// check and the tool's open. A download of ours is also reached as the cache
// names it, with no link on the way.
bool isOwnDownload(const std::string& path);
// isOwnDownload, printing why a package is refused.
bool usableDownload(const std::string& path);

// A path handed to the installer tool, and what keeps it so while the tool
// runs: the gate's hold on it (and on what it made) and the copy of ours
// where one was made.
struct HandedToTool {
  Utils::HandedPath gate;
  PackageCache::ClaimedPackage copy;
  const std::string& path() const { return gate.path(); }
};

// The gate for any road: a file that another user could change is copied
// into a claim folder of this run (copy set; ClaimedPackage::copyFrom) and
// the copy is handed on, else refused. False when it cannot be handed, said
// as one line on standard error naming what (kind) and the level.
bool handOn(const std::string& path, const Utils::HandedRule& rule, HandedToTool& handed, const char* kind,
            bool copy = true);
// A configuration path the user gives (or a recorded install location) is
// read by the installer tool too: a file is copied where another user could
// change it, a folder is checked whole, and a missing one is made as a
// folder (a configuration file the user named was made by the command line
// already, see App::PATH_OPTIONS). config becomes the path to hand on.
bool handedConfiguration(std::string& config, HandedToTool& handed);

// The JSON result object of the installation roads on standard output.
// A code of the installer tool is a number; the program's own codes are
// texts ("211", "214", "198").
void printResult(int toolCode, const std::string& word, const std::string& infoMember, const std::string& info);
void printResult(const std::string& code, const std::string& word, const std::string& infoMember,
                 const std::string& info);

// The distribution type of the download choice from the text of
// /etc/os-release: "Debian", "Fedora" or "".
std::string distributionFromOsRelease(const std::string& text);
std::string distributionType();

// Test seam: the installer tool program (tests place a stand-in elsewhere).
void setZelPathForTesting(const std::string& path);

}  // namespace InstallHelperPrivate
