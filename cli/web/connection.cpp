/*
 * Sends HTTP requests through libcurl, with every request method ending in perform. That function
 * loops over redirects itself, one libcurl transfer per hop, so headers, credentials and protocols
 * are decided again for each target. During a transfer the callbacks share a Transfer for the
 * answer and its size limits and a ProgressWatch for stalls; to stop libcurl they leave a flag,
 * which perform reads before libcurl's own result. Failures of a transfer come back in the
 * Response, while a missing library or handle throws from the constructor.
 */
#include "web/connection.h"


#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "common/atomic_file.h"
#include "common/utils.h"
#include "web/curl_api.h"

namespace RestClient {

namespace {

static_assert(std::is_same_v<CURL, void>, "the easy handle is kept as an opaque pointer");
static_assert(sizeof(curl_off_t) == sizeof(std::int64_t));

const char* const USER_AGENT_BASE = "restclient-cpp/";
const char* const USER_AGENT_VERSION = "1.0";
// What a download keeps of a refused answer's body.
constexpr std::int64_t REFUSAL_KEPT_BYTES = 64 * 1024;

// The deleters go through Curl::api() because libcurl is loaded at run time. A unique_ptr that
// holds null does not call its deleter, so no check is needed.
struct SlistFree {
  void operator()(curl_slist* list) const { Curl::api().slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

struct CurlFree {
  void operator()(char* text) const { Curl::api().free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

struct UrlFree {
  void operator()(CURLU* url) const { Curl::api().url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

// Scheme, host and port of a URL, lower-cased and with the default port
// filled in; nothing when the URL does not parse.
std::optional<std::string> originOf(const std::string& url) {
  std::string origin = serverOf(url);
  if (origin.empty()) return std::nullopt;
  return origin;
}

// Headers that carry credentials or the client's identity.
bool isSecretHeader(const std::string& name) {
  const std::string n = Utils::toLower(name);
  return n == "authorization" || n == "cookie" || n.rfind("x-tarv-", 0) == 0;
}

// A line break inside a header would end it and start another one in the request, so perform
// refuses such names and values before it sends anything.
bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool isRedirectStatus(long status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What libcurl's callbacks see during one hop of a request.
struct Transfer {
  Response* response = nullptr;
  std::FILE* file = nullptr;  // downloads
  bool followRedirects = false;
  long status = 0;  // of the response being received
  bool location = false;  // that response names a Location
  bool tooLarge = false;  // the body went beyond ANSWER_MAX_BYTES and was not read further
  bool bodyless = false;  // HEAD and OPTIONS: a length is announced, no body comes
  std::int64_t fileLimit = 0;  // downloads: the most body bytes of a 2xx answer; 0: none
  std::int64_t fileBytes = 0;  // downloads: body bytes of this hop so far
  bool beyondLimit = false;  // a download's answer went beyond fileLimit
  bool refusalCut = false;  // a download's refusal went beyond REFUSAL_KEPT_BYTES

  // The status is needed because fileLimit is the size expected of the file itself; a refusal's
  // text is bounded by REFUSAL_KEPT_BYTES instead. onHeader sets status before the first body byte
  // arrives.
  bool limited() const { return file != nullptr && fileLimit > 0 && status >= 200 && status <= 299; }

  // The body of a redirect that will be followed is not the caller's.
  bool discarding() const { return followRedirects && location && isRedirectStatus(status); }
};

// libcurl hands over the body in pieces. A return other than the number of bytes given makes it
// end the transfer with a write error, so each early return of 0 sets a flag first, by which
// perform tells a deliberate stop from a failed write.
size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  if (transfer->discarding()) return size * count;
  if (transfer->file) {
    // A download longer than expected is not worth a byte more: it can only
    // be refused.
    const auto length = static_cast<std::int64_t>(size * count);
    // Checked before writing, so a hop never writes more than the limit. With a limit of 100 and
    // 90 bytes received, a piece of 20 is dropped whole, while a piece of 10 still passes.
    if (transfer->limited() && transfer->fileBytes + length > transfer->fileLimit) {
      transfer->beyondLimit = true;
      return 0;
    }
    // A refusal is read for its report, never kept: its start is enough,
    // whatever the peer still sends.
    if ((transfer->status < 200 || transfer->status > 299) && transfer->fileBytes + length > REFUSAL_KEPT_BYTES) {
      // With 60000 bytes kept and a piece of 16384, the sum passes 65536, so the first 5536 bytes
      // are written and receiving ends. Room cannot be negative, since fileBytes stays within the
      // limit as long as the transfer goes on.
      const auto room = static_cast<std::size_t>(REFUSAL_KEPT_BYTES - transfer->fileBytes);
      transfer->fileBytes += static_cast<std::int64_t>(Helpers::write_data(data, 1, room, transfer->file));
      transfer->refusalCut = true;
      return 0;
    }
    transfer->fileBytes += length;
    // libcurl passes size as 1, so the item count of fwrite is a byte count; a full disk gives a
    // smaller one and ends the transfer.
    return Helpers::write_data(data, size, count, transfer->file);
  }
  // An answer held in memory is read no further than any reader would take
  // it: receiving stops there, whatever the peer still sends.
  std::string& body = transfer->response->body;
  // The cap is compared with the size after this piece, so body never grows beyond it. As for
  // growth, a body of 100 bytes with capacity 100 and a piece of 50 needs 150 and asks for 200.
  const std::size_t needed = body.size() + size * count;
  if (needed > ANSWER_MAX_BYTES) {
    transfer->tooLarge = true;
    return 0;
  }
  // Growth by doubling, but never beyond the cap: a long answer costs at
  // most the cap and the half of it that is being copied.
  if (needed > body.capacity()) body.reserve(std::min(ANSWER_MAX_BYTES, std::max(needed, 2 * body.capacity())));
  return Helpers::write_callback(data, size, count, transfer->response);
}

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const std::string line(data, size * count);
  // Each status line starts a new answer: an interim 100 or a proxy's answer to CONNECT may come
  // before the real one, and its Location must not count for the next. "HTTP/1.1 302 Found" gives
  // 302, a line without a blank 0.
  if (line.rfind("HTTP/", 0) == 0) {
    const size_t blank = line.find(' ');
    transfer->status = blank == std::string::npos ? 0 : std::strtol(line.c_str() + blank + 1, nullptr, 10);
    transfer->location = false;
  } else if (Utils::toLower(line.substr(0, 9)) == "location:") {
    transfer->location = true;
  } else if (Utils::toLower(line.substr(0, 15)) == "content-length:" && !transfer->bodyless &&
             !transfer->discarding()) {
    // An announced body beyond the cap (or a download's limit) is not
    // received at all.
    const unsigned long long announced = std::strtoull(line.c_str() + 15, nullptr, 10);
    if (transfer->file == nullptr && announced > ANSWER_MAX_BYTES) {
      transfer->tooLarge = true;
      return 0;
    }
    if (transfer->limited() && announced > static_cast<unsigned long long>(transfer->fileLimit)) {
      transfer->beyondLimit = true;
      return 0;
    }
  }
  return Helpers::header_callback(data, size, count, transfer->response);
}

long g_noProgressSeconds = NO_PROGRESS_SECONDS;

// perform sets these codes for its own stops, and libcurl may return its codes for the same
// reasons. Equal values let a caller test for one code in both cases.
static_assert(TOO_LARGE_CODE == CURLE_FILESIZE_EXCEEDED && TIMED_OUT_CODE == CURLE_OPERATION_TIMEDOUT);
static_assert(ANSWER_MAX_BYTES == Utils::STATE_FILE_MAX_BYTES, "an answer that can be stored can be read back");

// Bytes received so far on the sockets, as the kernel counts them: header
// bytes (also of a header line not yet complete, which libcurl does not
// report) and TLS records included.
std::uint64_t socketBytes(const std::set<int>& sockets) {
  std::uint64_t total = 0;
  for (int fd : sockets) {
    struct tcp_info info {};
    socklen_t length = sizeof info;
    // An older kernel fills in a shorter tcp_info; the returned length tells whether
    // tcpi_bytes_received was written at all. A socket that fails the test adds nothing to the
    // total.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
        length >= offsetof(struct tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
      total += info.tcpi_bytes_received;
  }
  return total;
}

int onSocketOpened(void* clientp, curl_socket_t fd, curlsocktype) {
  static_cast<std::set<int>*>(clientp)->insert(fd);
  return CURL_SOCKOPT_OK;
}

// With this callback set, libcurl no longer closes the socket itself, so it must happen here. The
// number leaves the set first, because the system may give it to another file once it is closed.
int onSocketClosed(void* clientp, curl_socket_t fd) {
  static_cast<std::set<int>*>(clientp)->erase(fd);
  return ::close(fd);
}

// Watches one hop for progress: any byte received or sent counts. libcurl
// calls this at least once a second, also while nothing moves.
struct ProgressWatch {
  Response* download = nullptr;  // the Response of a download, whose sizes follow the transfer
  const std::set<int>* sockets = nullptr;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  curl_off_t received = 0;
  curl_off_t sent = 0;
  std::uint64_t arrived = 0;  // socketBytes
  bool stalled = false;
};

// Compares three counters with their last values and restarts the clock on any change; arrived can
// also fall, when a socket closes, and that counts too. With a limit of 2 seconds and the last
// change at 10.0, a call at 11.0 goes on, and one at 12.0 sets stalled and returns 1, which ends
// the transfer.
int onProgress(void* userdata, curl_off_t downloadTotal, curl_off_t downloadedNow, curl_off_t uploadTotal,
               curl_off_t uploadedNow) {
  auto* watch = static_cast<ProgressWatch*>(userdata);
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t arrived = watch->sockets != nullptr ? socketBytes(*watch->sockets) : 0;
  if (downloadedNow != watch->received || uploadedNow != watch->sent || arrived != watch->arrived) {
    watch->received = downloadedNow;
    watch->sent = uploadedNow;
    watch->arrived = arrived;
    watch->lastMove = now;
  } else if (now - watch->lastMove >= std::chrono::seconds(g_noProgressSeconds)) {
    watch->stalled = true;
    return 1;
  }
  // Only downloads report sizes. A null download must not reach progress_callback, which answers
  // null with 1 and would end the transfer.
  if (watch->download == nullptr) return 0;
  return Helpers::progress_callback(watch->download, downloadTotal, downloadedNow, uploadTotal, uploadedNow);
}

size_t onRead(char* data, size_t size, size_t count, void* userdata) {
  return Helpers::read_callback(data, size, count, userdata);
}

double infoDouble(CURL* handle, CURLINFO what) {
  double value = 0;
  Curl::api().easy_getinfo(handle, what, &value);
  return value;
}

}  // namespace

// Never created: a pointer to it is the CURL pointer from easy_init under another type, so it is
// cast back through void* before it goes to libcurl.
struct Connection::EasyHandle {};

void Connection::EasyHandleCleanup::operator()(EasyHandle* handle) const {
  Curl::api().easy_cleanup(static_cast<CURL*>(static_cast<void*>(handle)));
}

// Reduces a URL to the form in which perform compares origins and names silent servers: scheme
// HTTPS, host Gw and no port give https, gw and 443. Path, query and user name are left out, so
// they do not get into messages built from it. Failure gives an empty text.
std::string serverOf(const std::string& url) {
  try {
    UrlPtr handle(Curl::api().url());
    if (!handle || Curl::api().url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
    std::string parts[3];
    const CURLUPart names[3] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
    for (int i = 0; i < 3; ++i) {
      char* raw = nullptr;
      if (Curl::api().url_get(handle.get(), names[i], &raw, CURLU_DEFAULT_PORT) != CURLUE_OK) return "";
      CurlText text(raw);
      parts[i] = Utils::toLower(text.get());
    }
    return parts[0] + "://" + parts[1] + ":" + parts[2];
  } catch (const std::runtime_error&) {
    return "";  // libcurl cannot be loaded
  }
}

void setNoProgressSecondsForTesting(long seconds) {
  g_noProgressSeconds = seconds > 0 ? seconds : NO_PROGRESS_SECONDS;
}

int init() {
  try {
    return Curl::api().global_init(CURL_GLOBAL_ALL) == CURLE_OK ? 0 : 1;
  } catch (const std::runtime_error&) {
    return 1;  // libcurl cannot be loaded: like a failed global initialisation
  }
}

void disable() {
  if (Curl::isLoaded()) Curl::api().global_cleanup();
}

Connection::Connection(const std::string& baseUrl)
    : m_handle(static_cast<EasyHandle*>(Curl::api().easy_init())), m_baseUrl(baseUrl) {
  if (!m_handle) throw std::runtime_error("Couldn't initialize curl handle");
}

Connection::~Connection() {
  m_handle.reset();  // closes the handle's sockets while m_sockets is there
}

void Connection::AppendHeader(const std::string& name, const std::string& value) { m_headerFields[name] = value; }
void Connection::SetHeaders(HeaderFields headers) { m_headerFields = std::move(headers); }
HeaderFields Connection::GetHeaders() const { return m_headerFields; }

// A negative maxRedirects stands for REDIRECT_LIMIT, and a value above that is cut down to it in
// perform.
void Connection::FollowRedirects(bool follow, int maxRedirects) {
  m_followRedirects = follow;
  m_maxRedirects = maxRedirects;
}

// Only the first four letters are compared, in any case, so a bare host with port gets the http
// scheme. An empty text makes perform leave the proxy options unset.
void Connection::SetProxy(const std::string& proxy) {
  if (!proxy.empty() && Utils::toLower(proxy.substr(0, 4)) != "http")
    m_proxy = "http://" + proxy;
  else
    m_proxy = proxy;
}

void Connection::SetUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }
void Connection::SetCAInfoFilePath(const std::string& path) { m_caInfoFilePath = path; }
void Connection::SetCertPath(const std::string& path) { m_certPath = path; }
void Connection::SetCertType(const std::string& type) { m_certType = type; }
void Connection::SetKeyPath(const std::string& path) { m_keyPath = path; }
void Connection::SetKeyPassword(const std::string& password) { m_keyPassword = password; }
// The limit applies to each hop, as perform sets it on every transfer: with 30 seconds and two
// redirects a request may last up to 90. With 0 there is no overall limit, but the connect
// time-out and the watch in onProgress still apply.
void Connection::SetTimeout(int seconds) { m_timeout = seconds; }
void Connection::SetNoSignal(bool noSignal) { m_noSignal = noSignal; }
void Connection::SetBasicAuth(const std::string& username, const std::string& password) {
  m_basicAuth = {username, password};
}
// Has an effect on downloads alone. Zero or less means no limit, which is how Transfer::limited
// reads a 0.
void Connection::SetDownloadLimit(std::int64_t maxBytes) { m_downloadLimit = maxBytes > 0 ? maxBytes : 0; }

std::string Connection::GetUserAgent() const {
  std::string agent = m_userAgent.empty() ? "" : m_userAgent + " ";
  return agent + USER_AGENT_BASE + USER_AGENT_VERSION;
}

Connection::Info Connection::GetInfo() const {
  Info info;
  info.baseUrl = m_baseUrl;
  info.headers = m_headerFields;
  info.timeout = m_timeout;
  info.followRedirects = m_followRedirects;
  info.maxRedirects = m_maxRedirects;
  info.noSignal = m_noSignal;
  info.basicAuth = m_basicAuth;
  info.certPath = m_certPath;
  info.certType = m_certType;
  info.keyPath = m_keyPath;
  info.keyPassword = m_keyPassword;
  info.userAgent = m_userAgent;
  info.proxy = m_proxy;
  info.lastRequest = m_lastRequest;
  return info;
}

std::string Connection::urlEncode(std::string text) {
  if (!m_handle) return "";
  CURL* handle = static_cast<CURL*>(static_cast<void*>(m_handle.get()));
  CurlText encoded(Curl::api().easy_escape(handle, text.data(), static_cast<int>(text.size())));
  return encoded ? std::string(encoded.get()) : std::string();
}

Response Connection::get(const std::string& path) { return perform(Method::Get, m_baseUrl + path, "", nullptr); }
Response Connection::post(const std::string& path, const std::string& body) {
  return perform(Method::Post, m_baseUrl + path, body, nullptr);
}
Response Connection::put(const std::string& path, const std::string& body) {
  return perform(Method::Put, m_baseUrl + path, body, nullptr);
}
Response Connection::patch(const std::string& path, const std::string& body) {
  return perform(Method::Patch, m_baseUrl + path, body, nullptr);
}
Response Connection::del(const std::string& path) { return perform(Method::Delete, m_baseUrl + path, "", nullptr); }
Response Connection::head(const std::string& path) { return perform(Method::Head, m_baseUrl + path, "", nullptr); }
Response Connection::options(const std::string& path) {
  return perform(Method::Options, m_baseUrl + path, "", nullptr);
}
// Takes a whole URL and not a path; m_baseUrl, when set, still decides in perform whether secret
// headers go along. The file stays the caller's: it is written from its current position and not
// closed.
Response Connection::download(const std::string& url, std::FILE* file) {
  return perform(Method::Get, url, "", file);
}

// The code returned is REFUSED_REQUEST_CODE, a libcurl code or an HTTP status, and for the first
// two the body holds a message instead of an answer. A 404 is therefore an ordinary answer here
// and not a failed transfer.
Response Connection::perform(Method method, const std::string& url, const std::string& body, std::FILE* file) {
  Response response;
  m_lastRequest = RequestInfo();

  for (const auto& [name, value] : m_headerFields) {
    if (hasLineBreak(name) || hasLineBreak(value)) {
      response.code = REFUSED_REQUEST_CODE;
      response.body = "Request refused: the header \"" + (hasLineBreak(name) ? std::string("?") : name) +
                      "\" holds a line break";
      return response;
    }
  }
  const std::string userAgent = GetUserAgent();
  if (hasLineBreak(userAgent)) {
    response.code = REFUSED_REQUEST_CODE;
    response.body = "Request refused: the user agent holds a line break";
    return response;
  }

  CURL* handle = static_cast<CURL*>(static_cast<void*>(m_handle.get()));
  // Credentials and client headers belong to the gateway the connection
  // was made for.
  const std::optional<std::string> home = originOf(m_baseUrl.empty() ? url : m_baseUrl);
  // The limit counts redirects, not requests: 2 allows three transfers, and a third redirect
  // answer ends the request with an error.
  const int redirectLimit =
      m_maxRedirects < 0 ? REDIRECT_LIMIT : std::min(m_maxRedirects, REDIRECT_LIMIT);

  std::string hopUrl = url;
  Method hopMethod = method;
  // Once a request went over https, no hop of it goes over plain http: a
  // redirect there (a download's file handed out in clear, to be installed
  // by root) fails as another protocol does.
  bool secure = false;
  for (;;) {
    secure = secure || Utils::toLower(hopUrl.substr(0, 8)) == "https://";
    const std::optional<std::string> origin = originOf(hopUrl);
    // If either URL does not parse, the hop counts as foreign and secret headers stay out. A
    // one-shot request has an empty base, so its own first URL is home; a redirect to another
    // host, port or scheme then goes without them.
    const bool trusted = home && origin && *home == *origin;

    SlistPtr headerList;
    for (const auto& [name, value] : m_headerFields) {
      if (!trusted && isSecretHeader(name)) continue;
      const std::string line = name + ": " + value;
      curl_slist* grown = Curl::api().slist_append(headerList.get(), line.c_str());
      if (!grown) {
        response.code = CURLE_OUT_OF_MEMORY;
        response.body = Curl::api().easy_strerror(CURLE_OUT_OF_MEMORY);
        return response;
      }
      headerList.release();  // grown is the same list, or a new one when it was empty
      headerList.reset(grown);
    }

    Transfer transfer;
    transfer.response = &response;
    transfer.file = file;
    transfer.followRedirects = m_followRedirects;
    transfer.bodyless = hopMethod == Method::Head || hopMethod == Method::Options;
    if (file) transfer.fileLimit = m_downloadLimit;
    // Made anew for each hop, since onRead moves the pointer forward as it sends; a PUT repeated
    // after a redirect would otherwise have no body left.
    Helpers::UploadObject upload{body.data(), body.size()};

    switch (hopMethod) {
      case Method::Get:
        Curl::api().easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        break;
      case Method::Post:
        Curl::api().easy_setopt(handle, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so body must outlive easy_perform. The explicit size
        // lets a body with zero bytes in it go out whole.
        Curl::api().easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        Curl::api().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        break;
      case Method::Put:
      case Method::Patch:
        Curl::api().easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        Curl::api().easy_setopt(handle, CURLOPT_READFUNCTION, onRead);
        Curl::api().easy_setopt(handle, CURLOPT_READDATA, &upload);
        Curl::api().easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
        if (hopMethod == Method::Patch) Curl::api().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
        break;
      case Method::Delete:
        Curl::api().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
      case Method::Head:
        Curl::api().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "HEAD");
        // Changing the method's name alone would leave libcurl waiting for the announced body;
        // NOBODY makes it finish after the headers.
        Curl::api().easy_setopt(handle, CURLOPT_NOBODY, 1L);
        break;
      case Method::Options:
        Curl::api().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "OPTIONS");
        Curl::api().easy_setopt(handle, CURLOPT_NOBODY, 1L);
        // Unlike HEAD, an OPTIONS answer may carry a body, which is not
        // read: close the connection so it is never taken for the next answer.
        Curl::api().easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        break;
    }

    // Zeroed, so that an empty buffer after the transfer means libcurl wrote no text of its own.
    // The buffer, transfer, watch and headerList are handed over as pointers and must live until
    // easy_reset below.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Curl::api().easy_setopt(handle, CURLOPT_URL, hopUrl.c_str());
    Curl::api().easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    Curl::api().easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    ProgressWatch watch;
    if (file) watch.download = &response;
    watch.sockets = &m_sockets;
    Curl::api().easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
    Curl::api().easy_setopt(handle, CURLOPT_SOCKOPTDATA, &m_sockets);
    Curl::api().easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, onSocketClosed);
    Curl::api().easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, &m_sockets);
    Curl::api().easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    Curl::api().easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
    Curl::api().easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    Curl::api().easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    Curl::api().easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);

    Curl::api().easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());

    std::string userPassword;
    // Tied to the same origin test as the secret headers, so a redirect to another server does not
    // carry the password along.
    if (!m_basicAuth.username.empty() && trusted) {
      userPassword = m_basicAuth.username + ":" + m_basicAuth.password;
      Curl::api().easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      Curl::api().easy_setopt(handle, CURLOPT_USERPWD, userPassword.c_str());
    }
    Curl::api().easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    if (m_timeout != 0) {
      Curl::api().easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(m_timeout));
      Curl::api().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    }
    if (m_noSignal) Curl::api().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A peer that stops answering ends the request instead of holding the
    // program (and any lock it holds) for ever; see also onProgress.
    Curl::api().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    if (!m_caInfoFilePath.empty()) Curl::api().easy_setopt(handle, CURLOPT_CAINFO, m_caInfoFilePath.c_str());
    if (!m_certPath.empty()) Curl::api().easy_setopt(handle, CURLOPT_SSLCERT, m_certPath.c_str());
    if (!m_certType.empty()) Curl::api().easy_setopt(handle, CURLOPT_SSLCERTTYPE, m_certType.c_str());
    if (!m_keyPath.empty()) Curl::api().easy_setopt(handle, CURLOPT_SSLKEY, m_keyPath.c_str());
    if (!m_keyPassword.empty()) Curl::api().easy_setopt(handle, CURLOPT_KEYPASSWD, m_keyPassword.c_str());
    if (!m_proxy.empty()) {
      Curl::api().easy_setopt(handle, CURLOPT_PROXY, m_proxy.c_str());
      Curl::api().easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 1L);
      // Every request goes through the proxy set: an inherited NO_PROXY
      // names no host that bypasses it.
      Curl::api().easy_setopt(handle, CURLOPT_NOPROXY, "");
    }
    // A request that begins on http may move up to https, and from then on the list holds https
    // alone. A later redirect back to http makes easy_perform fail with an unsupported protocol.
    Curl::api().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    Curl::api().easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode result = Curl::api().easy_perform(handle);

    long status = 0;
    char* redirect = nullptr;
    Curl::api().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    Curl::api().easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect);
    const std::string next = redirect ? redirect : "";
    const double hopTime = infoDouble(handle, CURLINFO_TOTAL_TIME);
    // The total adds up over the hops, while the figures below are those of the last one. Hops of
    // 0.2 and 0.5 seconds give a total of 0.7 and a redirectTime of 0.2.
    m_lastRequest.totalTime += hopTime;
    m_lastRequest.nameLookupTime = infoDouble(handle, CURLINFO_NAMELOOKUP_TIME);
    m_lastRequest.connectTime = infoDouble(handle, CURLINFO_CONNECT_TIME);
    m_lastRequest.appConnectTime = infoDouble(handle, CURLINFO_APPCONNECT_TIME);
    m_lastRequest.preTransferTime = infoDouble(handle, CURLINFO_PRETRANSFER_TIME);
    m_lastRequest.startTransferTime = infoDouble(handle, CURLINFO_STARTTRANSFER_TIME);
    // The results and the redirect text must be read before this. Open connections survive the
    // reset, so a later hop to the same server can reuse one.
    Curl::api().easy_reset(handle);  // no option of this hop reaches the next request

    // The flags are read before result: when a callback stops the transfer, libcurl reports only
    // an aborted callback or a write error, which would hide the real cause.
    if (watch.stalled) {
      // A time-out like libcurl's own.
      response.code = TIMED_OUT_CODE;
      const std::string server = serverOf(hopUrl);
      response.body = "No data moved for " + std::to_string(g_noProgressSeconds) + " seconds" +
                      (server.empty() ? std::string() : " from " + server) + ": request abandoned";
      response.silentServer = server;
      if (file) response.totalBytes = response.downloadedBytes = 0;
      return response;
    }
    if (transfer.beyondLimit) {
      response.code = TOO_LARGE_CODE;
      response.body = "The answer is longer than the expected " + std::to_string(m_downloadLimit) +
                      " bytes: not read further";
      return response;
    }
    if (transfer.refusalCut) {
      response.code = static_cast<int>(status);  // the refusal, as if it had ended there
      return response;
    }
    if (transfer.tooLarge) {
      response.code = TOO_LARGE_CODE;
      response.body = "The answer is larger than " + std::to_string(ANSWER_MAX_BYTES >> 20) + " MiB: not read";
      return response;
    }
    if (result != CURLE_OK) {
      response.code = result;
      // silentServer is filled only for time-outs, here and for a stall above, which sets a server
      // that does not answer apart from other failures.
      if (result == CURLE_OPERATION_TIMEDOUT) response.silentServer = serverOf(hopUrl);
      response.body = errorBuffer[0] != '\0' ? errorBuffer : Curl::api().easy_strerror(result);
      if (file) response.totalBytes = response.downloadedBytes = 0;
      return response;
    }
    response.code = static_cast<int>(status);
    if (!m_followRedirects || !isRedirectStatus(status) || next.empty()) return response;

    if (m_lastRequest.redirectCount >= redirectLimit) {
      response.code = CURLE_TOO_MANY_REDIRECTS;
      response.body = "Maximum (" + std::to_string(redirectLimit) + ") redirects followed";
      if (file) response.totalBytes = response.downloadedBytes = 0;
      return response;
    }
    ++m_lastRequest.redirectCount;
    m_lastRequest.redirectTime += hopTime;
    response.body.clear();
    // As browsers do: a POST answered by 301/302, and anything but HEAD
    // answered by 303, continues as a GET without a body.
    if ((status == 303 && hopMethod != Method::Head) ||
        ((status == 301 || status == 302) && hopMethod == Method::Post)) {
      // The GET case does not use body, so the POST's text is dropped. A 307 or 308 keeps method
      // and body, and a PUT answered by 302 stays a PUT.
      hopMethod = Method::Get;
    }
    hopUrl = next;
  }
}

namespace {

// One request on a short-lived connection.
template <class Request>
Response oneShot(const char* contentType, const std::string& type, Request request) {
  // With an empty base the full URL is passed as the path. The connection, its handle and its
  // sockets are gone when this returns, so nothing is reused between calls.
  Connection connection("");
  if (contentType) connection.AppendHeader(contentType, type);
  return request(connection);
}

}  // namespace

Response get(const std::string& url) {
  return oneShot(nullptr, "", [&](Connection& c) { return c.get(url); });
}
Response post(const std::string& url, const std::string& contentType, const std::string& body) {
  return oneShot("Content-Type", contentType, [&](Connection& c) { return c.post(url, body); });
}
Response put(const std::string& url, const std::string& contentType, const std::string& body) {
  return oneShot("Content-Type", contentType, [&](Connection& c) { return c.put(url, body); });
}
Response patch(const std::string& url, const std::string& contentType, const std::string& body) {
  return oneShot("Content-Type", contentType, [&](Connection& c) { return c.patch(url, body); });
}
Response del(const std::string& url) {
  return oneShot(nullptr, "", [&](Connection& c) { return c.del(url); });
}
Response head(const std::string& url) {
  return oneShot(nullptr, "", [&](Connection& c) { return c.head(url); });
}
Response options(const std::string& url) {
  return oneShot(nullptr, "", [&](Connection& c) { return c.options(url); });
}
Response download(const std::string& url, std::FILE* file) {
  return oneShot(nullptr, "", [&](Connection& c) { return c.download(url, file); });
}

namespace Helpers {

std::size_t write_callback(void* data, std::size_t size, std::size_t count, void* userdata) {
  auto* response = static_cast<Response*>(userdata);
  response->body.append(static_cast<const char*>(data), size * count);
  return size * count;
}

std::size_t write_data(void* data, std::size_t size, std::size_t count, void* userdata) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(userdata));
}

std::size_t header_callback(void* data, std::size_t size, std::size_t count, void* userdata) {
  auto* response = static_cast<Response*>(userdata);
  std::string line(static_cast<const char*>(data), size * count);
  const std::size_t colon = line.find(':');
  // A line without a colon, such as the status line "HTTP/1.1 200 OK", is stored under its whole
  // text with the value "present"; the blank line that ends the headers is skipped.
  if (colon == std::string::npos) {
    trim(line);
    if (!line.empty()) response->headers[line] = "present";
  } else {
    std::string name = line.substr(0, colon);
    // Split at the first colon, so a value with colons of its own, such as a URL with a port,
    // stays whole. A name that comes again replaces the earlier value.
    std::string value = line.substr(colon + 1);
    trim(name);
    trim(value);
    response->headers[name] = value;
  }
  return size * count;
}

// Hands out the body piece by piece. A body of 10 bytes and room for 4 gives 4, 4 and 2; the next
// call gives 0, which libcurl takes as the end.
std::size_t read_callback(void* data, std::size_t size, std::size_t count, void* userdata) {
  auto* upload = static_cast<UploadObject*>(userdata);
  const std::size_t copied = std::min(size * count, upload->length);
  if (copied > 0) std::memcpy(data, upload->data, copied);
  upload->data += copied;
  upload->length -= copied;
  return copied;
}

int progress_callback(void* userdata, std::int64_t downloadTotal, std::int64_t downloadedNow, std::int64_t,
                      std::int64_t) {
  auto* response = static_cast<Response*>(userdata);
  if (!response) return 1;
  response->totalBytes = downloadTotal;
  response->downloadedBytes = downloadedNow;
  return 0;
}

void ltrim(std::string& text) {
  // isspace is undefined for most negative values, so the lambda takes unsigned char; bytes above
  // 127 would be negative where char is signed.
  text.erase(text.begin(),
             std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); }));
}

void rtrim(std::string& text) {
  // base() of the reverse iterator points just behind the last character kept. For a text of
  // blanks only it equals begin(), and everything is erased.
  text.erase(std::find_if(text.rbegin(), text.rend(), [](unsigned char c) { return !std::isspace(c); }).base(),
             text.end());
}

void trim(std::string& text) {
  rtrim(text);
  ltrim(text);
}

}  // namespace Helpers

}  // namespace RestClient
