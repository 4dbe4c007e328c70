// Scripted stand-in for the gateways (gateway_standin.py): the main gateway,
// the second gateway and the plain-http software-image host, on 127.0.0.1.
//
// In the sandbox (default ports, started once as a service of the sandbox;
// every run hands it the current rules, so use counts start again with each
// run):
//   Sandbox box;
//   GatewayStandin gateway(box);
//   gateway.on(Gateway::Main, "POST", "/ent/v1/oauth-ropc/access-token")
//       .status(200).json(R"({"access_token":"A","refresh_token":"R"})").times(1);
//   box.run({VORPAK_CLI, "--login", "user", "pw"});
//   std::vector<RecordedRequest> sent = gateway.requests();
//   EXPECT_EQ(sent[0].header("X-TARV-ClientType"), "CLI");
//
// Directly, for unit tests (free ports, stopped by the destructor):
//   GatewayStandin gateway;
//   gateway.on(Gateway::Main, "GET", "/a").body("hello");
//   gateway.start();
//   RestClient::get(gateway.url(Gateway::Main) + "/a");
//
// A request that no rule answers gets 404 with a body starting with
// GatewayStandin::NO_RULE_TEXT.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "common/json.h"

namespace Testing {

class Sandbox;

enum class Gateway { Main, Second, Image };

// "main", "second", "image": the server names of the scripts and records.
const char* gatewayName(Gateway gateway);
// The fixed port of each server inside the sandbox (those of the deployment
// settings): 18443, 18444, 18081.
int defaultPort(Gateway gateway);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted answer. Matching: the server, then every criterion set; the
// first rule in order that matches and has uses left answers.
class StandinRule {
 public:
  explicit StandinRule(Gateway gateway) : m_gateway(gateway) {}

  StandinRule& method(std::string method);  // exact; unset: any
  StandinRule& path(std::string path);  // the target before "?", exact
  StandinRule& target(std::string target);  // the raw target, exact
  StandinRule& prefix(std::string prefix);  // start of the raw target
  StandinRule& bodyContains(std::string text);
  StandinRule& headerEquals(std::string name, std::string value);  // name in any case
  StandinRule& times(int uses);  // answers at most this many requests
  // Holds each request until this many have come for the rule (at most
  // 60 s): parallel clients get their answers at the same moment.
  StandinRule& together(int requests);

  StandinRule& status(int status);  // default 200
  StandinRule& header(std::string name, std::string value);  // sent in the order added
  StandinRule& body(std::string body);
  StandinRule& json(std::string body);  // body with "Content-Type: application/json"
  StandinRule& bodyFile(std::string path);  // absolute, or relative to the stand-in's folder
  StandinRule& drop();  // close the connection without an answer
  StandinRule& truncateAt(long long bytes);  // announce the whole body, send only this much
  // Send nothing (after truncateAt: nothing more) and hold the connection
  // open: a gateway that stops answering.
  StandinRule& stall();
  // The status line and headers one byte at a time, this many ms apart.
  StandinRule& slowHeader(int millisecondsPerByte);
  // A streamed body of this many bytes, byte i being i % 251 (generatedByte).
  StandinRule& generatedBody(long long bytes);
  // A header block of about this many bytes (filler header lines, each of
  // them short), then an empty body: a server whose headers never seem to end.
  StandinRule& hugeHeader(long long bytes);

  Json::Value toJson() const;

 private:
  Gateway m_gateway;
  std::string m_method;  // empty: any
  std::optional<std::string> m_path, m_target, m_prefix, m_bodyContains;
  HeaderList m_headerEquals;
  int m_times = -1;
  int m_together = 0;
  int m_status = 200;
  HeaderList m_headers;
  std::string m_body;
  std::string m_bodyFile;
  bool m_drop = false;
  bool m_stall = false;
  int m_headerByteMs = -1;
  long long m_truncateAt = -1;
  long long m_generatedBytes = -1;
  long long m_headerBytes = -1;
};

// Byte number index of a generated body.
inline char generatedByte(long long index) { return static_cast<char>(index % 251); }

// One request as the stand-in received it.
struct RecordedRequest {
  std::string server;  // "main", "second", "image"
  int port = 0;
  std::string method;
  std::string target;  // raw, exactly as sent
  HeaderList headers;  // in order, names as sent
  std::string body;  // the exact bytes
  int rule = -1;  // index of the answering rule; -1: none (404)

  // The first value of a header, name in any case; empty when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

class GatewayStandin {
 public:
  static constexpr const char* NO_RULE_TEXT = "gateway stand-in: no rule for ";

  // Direct use: files in a fresh temporary folder, removed at the end.
  GatewayStandin();
  // Direct use with files in the given folder (created if missing).
  explicit GatewayStandin(const std::filesystem::path& folder);
  // Sandbox use: files below the sandbox root; the stand-in is a service of
  // the sandbox on the default ports, and every run of the sandbox writes the
  // current rules, which the stand-in reads anew with fresh use counts.
  explicit GatewayStandin(Sandbox& box);
  ~GatewayStandin();
  GatewayStandin(const GatewayStandin&) = delete;
  GatewayStandin& operator=(const GatewayStandin&) = delete;

  // Adds a rule (kept in order). The reference stays valid.
  StandinRule& on(Gateway gateway, const std::string& method, const std::string& path);
  StandinRule& onPrefix(Gateway gateway, const std::string& method, const std::string& prefix);
  StandinRule& onAny(Gateway gateway);
  void clearRules();

  // Writes the rules to the script file (start and sandbox runs do it).
  void writeScript() const;
  // Shell snippet that starts the stand-in in the background on the default
  // ports and waits until it listens (exits 1 when it does not start).
  std::string setupSnippet() const;
  // Shell snippet for Sandbox::addService: starts the stand-in on the default
  // ports with these files (paths seen inside the sandbox) and returns once it
  // listens (exits 1 when it does not start). With a reload file, the stand-in
  // reads the script anew whenever that file's text changes.
  static std::string serviceSnippet(const std::string& script, const std::string& record, const std::string& ready,
                                    const std::string& log, const std::string& reload = "");

  // Direct use: starts on free ports and waits until listening; throws
  // std::runtime_error when it does not start. stop() ends it.
  void start();
  void stop();
  // Stands for url(gateway) in answer header values and bodies, replaced by
  // the stand-in (the free ports of a direct start are chosen after the
  // rules are written): "{{url:main}}", "{{url:second}}", "{{url:image}}".
  static std::string urlPlaceholder(Gateway gateway);
  // "http://127.0.0.1:<port>": the port of the direct start, else the default.
  std::string url(Gateway gateway) const;
  int port(Gateway gateway) const;

  // Every request recorded so far, in the order received.
  std::vector<RecordedRequest> requests() const;
  void clearRequests() const;

  const std::filesystem::path& folder() const;
  // What the stand-in wrote on its standard output and error.
  std::string log() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
  pid_t m_pid = -1;
  int m_ports[3] = {0, 0, 0};
  bool m_ownsFolder = false;
};

}  // namespace Testing
