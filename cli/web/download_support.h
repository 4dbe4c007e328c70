// Internals shared by the catalog, package-list, download, release-notes and
// software-image members of the web client: the failure reports of their
// gateway requests, the checks on names that become path parts, the folders
// and the partial files of downloads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "web/connection.h"
#include "web/package_file.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace WebClientPrivate {

// How a refused answer is put into the error JSON (errorId, errorCode,
// errorMessage, errorDetails).
enum class ReportForm {
  Prefixed,  // text + status, text + status + " " + body
  Worded,  // text + status, body
  PackageDetail,  // "Error fetching package from server Cannot get package details: " + status, gateway's detail
  ServerDetail,  // gateway's detail + " : " + status, "Error response from License Server : " + status + " " + body
};

struct FailureReport {
  ReportForm form = ReportForm::Prefixed;
  std::string text = "Error response from License Server : ";
  std::string errorCode;  // empty: the answer's status
  bool statusBy503 = true;  // 12 for a 503 answer; false: 7 for every refusal
  bool idIsStatus = false;  // errorId is the status returned, not "0"
  bool unreadableEndsWith8 = false;  // a refusal that is no JSON object: 8, error text untouched
};

// callGateway with the failure report of the operation: 0 (2xx answer), 7,
// 8, 11, 12 or 99.
int callWithReport(cTambWebClient& client, const GatewayCall& call, const FailureReport& report,
                   RestClient::Response& response, std::string& errorText);

// The stored package file (package/<id>.json) as a JSON object: 0, the
// store's status or 8, with the error JSON set and logged.
int readPackageFile(cTambWebClient& client, const std::string& packageId, Json::Value& package,
                    std::string& errorText);

// The string value of the last member called name; empty when there is none
// or it is no string.
std::string memberText(const Json::Object& object, const char* name);

// One file of a release-notes list.
struct NoteEntry {
  bool isObject = true;  // false: the entry is no object, text holds it
  std::string key;  // the file's name
  std::string url;  // where it is fetched from
  std::string text;
};
// Reads the gateway's release-notes answer: 0 with the listed files (none
// when "entry" is absent), 8 (no object, or an "entry" that is no array), 14
// (no notes for that release) or 99 (other refusal), with the error JSON.
int readNotesList(cTambWebClient& client, const std::string& body, const std::string& releaseId,
                  std::vector<NoteEntry>& entries, std::string& errorText);

// Chooses a release of a filtered package list as downloadPackage does
// (versions compared as versions, branches without case): 0 with its file,
// 17 for an empty text, 8 otherwise.
int choosePackageRelease(cTambWebClient& client, const std::string& packages, const std::string& version,
                         const std::string& branch, cPackageFile& file, std::string& errorText);

// The JSON of a name in an answer that cannot be used as a path part; 8.
int unusableName(const std::string& what, const std::string& name, std::string& errorText);

// Letters, digits, ".", "_", "-" only, and neither "." nor "..".
bool isSafeToken(const std::string& token);
// The part after the last "/" (the whole text when it ends in "/" or has
// none); empty when that is "", "." or "..", or holds a control character
// (or a byte that is no UTF-8).
std::string usableFileName(const std::string& name);
// Characters that may stand in a folder name built from catalog values
// (letters, digits, ".", "_", "-", "+"); the empty text passes.
bool isSafeNamePart(const std::string& part);

// "HHMMSS" of the local time now.
std::string timeStamp();

// True when path is a regular file (not a link) of exactly size bytes, size
// above 0.
bool isCompleteFile(const std::string& path, std::int64_t size);

// A file being downloaded: a new file beside the final one, created
// exclusively ("<final>_<HHMMSS>.part-XXXXXX", 0600, so that no other user
// can open it, let alone lock it) and locked (flock) for as long as it is
// open, made 0644 and renamed over the final path by commit and removed when
// it is not committed. SIGTERM, SIGINT, SIGHUP and SIGQUIT remove it before the
// program ends; one that a killed run left behind is no longer locked, and
// the next download into that folder (or removeStalePartFiles) removes it.
class PartFile {
 public:
  PartFile() = default;
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Removes the stale partial files of finalPath, then makes the new one: 0
  // or the errno of the creation.
  int create(const std::string& finalPath, const std::string& stamp);
  std::FILE* file() const { return m_file; }
  const std::string& path() const { return m_path; }
  // Bytes written so far.
  std::int64_t size();
  // Renames over finalPath, then closes: 0, or the errno.
  int commit(const std::string& finalPath);
  // Closes and removes the file.
  void discard();

 private:
  std::FILE* m_file = nullptr;
  std::string m_path;
};

// True when name is that of a partial file of finalName
// ("<finalName>_<6 digits>.part-<6 letters or digits>"); with an empty
// finalName, of any final name.
bool isPartFileName(const std::string& name, const std::string& finalName = "");
// Removes the partial files that no run is writing (not locked, ours, regular)
// from the package cache below root ("<root>/ZELCache/<component>/<token>/").
void removeStalePartFiles(const std::string& root);

// The architecture step of the package lists: the arm64 filter (an empty
// text when it keeps nothing) or the any-processor filter; the text stays as
// it came when the filter fails.
void narrowToArchitecture(cTambWebClient& client, bool arm64, const std::string& componentId, std::string& text);

// Replaces what GetOSDistType reports for the distribution filter (1 Debian,
// 2 Red Hat family, anything else none); 0 restores the host's answer.
void setOSDistTypeForTesting(int type);
int osDistType();

}  // namespace WebClientPrivate

}  // namespace Tamb
