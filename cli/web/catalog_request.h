// Internal to cli/web: the catalog side of the gateway call pattern. Each
// catalog request is one GET on the main gateway's slot whose failure is
// reported in the request's own form; the answer body of a 2xx answer goes to
// the catalog store unchanged.
#pragma once

#include <functional>
#include <string>

#include "web/download_support.h"

namespace Tamb {

namespace CatalogRequests {

// How a failed answer is worded in the error JSON (Prefixed with the default
// text, Worded with the request's wording, or ServerDetail).
using Report = WebClientPrivate::ReportForm;

struct Request {
  std::string target;  // below the main gateway's base URL, joined as it stands
  std::string logText;  // start of the failure log line, e.g. "Error getting catalog : "
  Report report = Report::Prefixed;
  std::string wording;  // Report::Worded
  bool needsUser = false;  // the target names the logged-in user
};

// Sends the request through the web client's call pattern (tracing
// identifier, one token renewal and retry). 0 with body set for a 2xx answer;
// otherwise 7, 11, 12 or 99 with errorText set.
int fetch(cTambWebClient& client, const Request& request, std::string& body, std::string& errorText);

// Runs a catalog-store step on a gateway answer. A store that throws on an
// answer member of an unexpected type is reported like an answer that cannot
// be used: logged, errorText set, 8.
int storeAnswer(cTambWebClient& client, const std::function<int()>& step, std::string& errorText);

// fetch, then onAnswer with the body of a 2xx answer (handed over, so a
// large answer need not be copied), run as storeAnswer runs a store step;
// the status of the step that ended it.
int fetchAndStore(cTambWebClient& client, const Request& request, std::string& errorText,
                  const std::function<int(std::string body)>& onAnswer);

// The error JSON of an answer that cannot be used: "8", "500", and message
// and details "Unable to parse response from server".
void unusableAnswer(std::string& errorText);

// Percent-encoding of a value put into a request path or query: every byte
// but A-Z a-z 0-9 - . _ ~ and @ becomes %XX (the dots too in a value of dots
// alone), so ordinary user names and identifiers come out unchanged.
std::string encode(const std::string& value);

}  // namespace CatalogRequests
}  // namespace Tamb
