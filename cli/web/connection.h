// HTTP and HTTPS requests over libcurl's easy interface.
//
//   RestClient::init();
//   RestClient::Connection conn("https://gateway.example/vorpak/v1/tamb/");
//   conn.AppendHeader("Content-Type", "application/json");
//   conn.FollowRedirects(true, -1);
//   RestClient::Response r = conn.get("catalog");
//   if (r.code >= 200 && r.code <= 299) use(r.body);
//   // r.code below 100: libcurl's result code, r.body its error text
//
// Rules every request keeps, whatever the caller sets:
// - Redirects are followed here (not by libcurl), at most 10 and only to
//   http or https.
// - The secret headers ("Authorization", "Cookie", every "X-TARV-..." one)
//   and basic authentication go only to the origin (scheme, host, port) of
//   the connection's base URL (of the request URL when the base URL is
//   empty); never to another host, neither one a redirect names nor the host
//   of a download URL.
// - A request header (or user agent) holding CR or LF is refused: nothing is
//   sent and the Response carries code 43 (a bad-argument result).
// - TLS verification stays at libcurl's defaults.
// - Connecting takes at most CONNECT_TIMEOUT_SECONDS, and a transfer that
//   moves no byte for NO_PROGRESS_SECONDS is abandoned (code 28, libcurl's
//   time-out); a transfer that keeps moving is never cut, however long. Every
//   byte that arrives counts, the answer's header (even part of a header line)
//   as much as its body. The error text names the server that stalled.
// - An answer body held in memory stops at ANSWER_MAX_BYTES; a download's
//   body stops at the limit its connection was given (SetDownloadLimit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace RestClient {

using HeaderFields = std::map<std::string, std::string>;

// Outcome of one request.
struct Response {
  int code = 0;  // HTTP status, or libcurl's result code when the transfer failed
  std::string body;  // the body, or the transfer's error text; empty after a download
  HeaderFields headers;  // response headers by name; the status line maps to "present"
  std::int64_t totalBytes = 0;  // downloads: size announced by the server (0: unknown)
  std::int64_t downloadedBytes = 0;  // downloads: body bytes received
  // With code TIMED_OUT_CODE: the server that stopped answering, which after
  // a redirect is not the one first asked ("scheme://host:port").
  std::string silentServer;
};

// Result of a transfer refused before anything was sent (libcurl's
// CURLE_BAD_FUNCTION_ARGUMENT).
constexpr int REFUSED_REQUEST_CODE = 43;
// Redirects followed at most, whatever FollowRedirects asks for.
constexpr int REDIRECT_LIMIT = 10;
constexpr long CONNECT_TIMEOUT_SECONDS = 15;
// The most of an answer body held in memory (downloads into files have no
// limit): a longer answer ends the request with code 63 (libcurl's "maximum
// file size exceeded") once that much arrived.
constexpr std::size_t ANSWER_MAX_BYTES = 64u * 1024 * 1024;
constexpr int TOO_LARGE_CODE = 63;
// Result of a request abandoned for want of progress (libcurl's time-out).
constexpr int TIMED_OUT_CODE = 28;
constexpr long NO_PROGRESS_SECONDS = 30;

// Seam for tests: the no-progress time-out of the next requests in seconds;
// 0 restores NO_PROGRESS_SECONDS.
void setNoProgressSecondsForTesting(long seconds);

// The server a URL names as the error texts show it, "scheme://host:port"
// (lower-cased, the default port filled in, no user information, path or
// query): "https://Files.example/p?sig=x" => "https://files.example:443".
// Empty when the URL does not parse.
std::string serverOf(const std::string& url);

// Global libcurl set-up: 0 on success, 1 on failure.
int init();
// Why libcurl, which is loaded at run time, cannot be used (naming the
// library), or "" when it can.
std::string libraryProblem();
void disable();

// One-shot requests on a temporary connection with an empty base URL.
Response get(const std::string& url);
Response post(const std::string& url, const std::string& contentType, const std::string& body);
Response put(const std::string& url, const std::string& contentType, const std::string& body);
Response patch(const std::string& url, const std::string& contentType, const std::string& body);
Response del(const std::string& url);
Response head(const std::string& url);
Response options(const std::string& url);
Response download(const std::string& url, std::FILE* file);

class Connection {
 public:
  struct BasicAuth {
    std::string username;
    std::string password;
  };
  // Timings and redirect count of the last request (seconds). With
  // redirects, totalTime and redirectTime add up every hop, the others
  // describe the last hop.
  struct RequestInfo {
    double totalTime = 0;
    double nameLookupTime = 0;
    double connectTime = 0;
    double appConnectTime = 0;
    double preTransferTime = 0;
    double startTransferTime = 0;
    double redirectTime = 0;
    int redirectCount = 0;
  };
  struct Info {
    std::string baseUrl;
    HeaderFields headers;
    int timeout = 0;
    bool followRedirects = false;
    int maxRedirects = -1;
    bool noSignal = false;
    BasicAuth basicAuth;
    std::string certPath;
    std::string certType;
    std::string keyPath;
    std::string keyPassword;
    std::string userAgent;
    std::string proxy;
    RequestInfo lastRequest;
  };

  // Throws std::runtime_error("Couldn't initialize curl handle") when
  // libcurl gives no handle.
  explicit Connection(const std::string& baseUrl);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sets one request header, replacing an earlier value of that name.
  void AppendHeader(const std::string& name, const std::string& value);
  void SetHeaders(HeaderFields headers);
  HeaderFields GetHeaders() const;
  // maxRedirects -1: as many as the global limit allows.
  void FollowRedirects(bool follow, int maxRedirects = -1);
  // A proxy without a scheme gets "http://"; the empty text clears it.
  void SetProxy(const std::string& proxy);
  void SetUserAgent(const std::string& userAgent);
  void SetCAInfoFilePath(const std::string& path);
  void SetCertPath(const std::string& path);
  void SetCertType(const std::string& type);
  void SetKeyPath(const std::string& path);
  void SetKeyPassword(const std::string& password);
  void SetTimeout(int seconds);
  void SetNoSignal(bool noSignal);
  void SetBasicAuth(const std::string& username, const std::string& password);
  // The most body bytes a download (of a 2xx answer) may bring; 0 or less:
  // no limit. A longer answer ends the request with TOO_LARGE_CODE as soon as
  // it is announced or arrives, what came before the limit in the file.
  void SetDownloadLimit(std::int64_t maxBytes);

  // The user agent sent: the set text and a blank (when set), then
  // "restclient-cpp/1.0".
  std::string GetUserAgent() const;
  Info GetInfo() const;

  // Percent-encoding of a form value: every byte but A-Z a-z 0-9 - . _ ~
  // becomes %XX. The empty text when libcurl fails.
  std::string urlEncode(std::string text);

  // Requests of base URL + path (joined as they stand). They never throw for
  // a failed transfer.
  Response get(const std::string& path);
  Response post(const std::string& path, const std::string& body);
  Response put(const std::string& path, const std::string& body);
  Response patch(const std::string& path, const std::string& body);
  Response del(const std::string& path);
  Response head(const std::string& path);
  Response options(const std::string& path);
  // GET of a full URL (no base URL) into an open file. A failed transfer
  // leaves what arrived in the file; removing it is the caller's task. Of a
  // refusal (status outside 2xx) the file gets the first 64 KiB at most.
  Response download(const std::string& url, std::FILE* file);

 private:
  enum class Method { Get, Post, Put, Patch, Delete, Head, Options };
  struct EasyHandle;  // libcurl's handle, seen only by the implementation
  struct EasyHandleCleanup {
    void operator()(EasyHandle* handle) const;
  };

  Response perform(Method method, const std::string& url, const std::string& body, std::FILE* file);

  // The sockets libcurl opened for this handle and has not closed: the bytes
  // they received tell the no-progress watch that an answer moves. Declared
  // before m_handle, whose clean-up closes them through this set.
  std::set<int> m_sockets;
  std::unique_ptr<EasyHandle, EasyHandleCleanup> m_handle;
  std::int64_t m_downloadLimit = 0;
  std::string m_baseUrl;
  HeaderFields m_headerFields;
  int m_timeout = 0;
  bool m_followRedirects = false;
  int m_maxRedirects = -1;
  bool m_noSignal = false;
  BasicAuth m_basicAuth;
  std::string m_userAgent;
  std::string m_caInfoFilePath;
  RequestInfo m_lastRequest;
  std::string m_certPath;
  std::string m_certType;
  std::string m_keyPath;
  std::string m_keyPassword;
  std::string m_proxy;
};

// The callbacks handed to libcurl, and text trimming.
namespace Helpers {

// Cursor over a request body being uploaded.
struct UploadObject {
  const char* data = nullptr;
  std::size_t length = 0;
};

// userdata: the Response whose body grows.
std::size_t write_callback(void* data, std::size_t size, std::size_t count, void* userdata);
// userdata: the FILE* of a download.
std::size_t write_data(void* data, std::size_t size, std::size_t count, void* userdata);
// userdata: the Response whose headers grow; one header line per call.
std::size_t header_callback(void* data, std::size_t size, std::size_t count, void* userdata);
// userdata: an UploadObject.
std::size_t read_callback(void* data, std::size_t size, std::size_t count, void* userdata);
// userdata: the Response of a download; 1 (abort) without one.
int progress_callback(void* userdata, std::int64_t downloadTotal, std::int64_t downloadedNow, std::int64_t uploadTotal,
                      std::int64_t uploadedNow);

void ltrim(std::string& text);
void rtrim(std::string& text);
void trim(std::string& text);

}  // namespace Helpers

}  // namespace RestClient
