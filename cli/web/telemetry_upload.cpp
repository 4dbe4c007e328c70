// The telemetry upload: one PUT per bucket on the telemetry storage slot.
#include <random>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "web/catalog_request.h"
#include "web/tamb_web_client.h"

namespace Tamb {

namespace {

// The characters of the random part of an object name: no "b", no "0".
constexpr char TELEMATICS_ALPHABET[] = "acdefghijklmnopqrstuvwxyz123456789";
constexpr int RANDOM_CHARACTERS = 5;

// Seeded once from the system's random source, so two runs (even in the
// same second) never draw the same object names.
std::mt19937& nameGenerator() {
  static std::mt19937 generator = [] {
    std::random_device device("default");
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937(seed);
  }();
  return generator;
}

}  // namespace

int cTambWebClient::GetTelematicsEndPoint(const std::string& path, std::string& relativePath) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string product;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i] == "CFiles") product = i > 0 ? pieces[i - 1] : std::string();
  if (product.empty()) return 99;

  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof TELEMATICS_ALPHABET) - 2);
  std::string random;
  for (int i = 0; i < RANDOM_CHARACTERS; ++i) random += TELEMATICS_ALPHABET[pick(nameGenerator())];
  relativePath = CatalogRequests::encode(product) + "/" + random + "_" + CatalogRequests::encode(pieces.back());
  return 0;
}

int cTambWebClient::uploadTelematicsData(const std::string& path, std::string& errorText) {
  if (slot(SLOT_TLX) == nullptr) {
    LogError("Rest Connection is NULL");
    return 99;
  }
  GatewayCall call;
  call.slot = SLOT_TLX;
  call.method = "PUT";
  if (const int rc = GetTelematicsEndPoint(path, call.target); rc != 0) {
    LogError("Failed in creating end point URL");
    return rc;
  }
  // Only a regular file of ours is sent, never what a link points to.
  if (Utils::readStateFile(path, call.body) != Utils::ReadStatus::Ok) {
    LogInfo("Cannot open file for reading: " + path);
    return 1;
  }
  call.errorPrefix = "Error in uploading telematics data: " + call.target + " ";
  call.detailedError = true;
  call.telemetry = true;
  RestClient::Response response;
  return callGateway(call, response, errorText);
}

}  // namespace Tamb
