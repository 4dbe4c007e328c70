// Package and release-notes downloads by product or component: the web
// client's statuses turned into messages, and a download accepted only when
// its file is really there.
#include <filesystem>

#include "client/client_startup.h"
#include "common/constants.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "products/catalog_helper.h"
#include "products/product_helper.h"
#include "products/products_private.h"
#include "web/tamb_web_client.h"

using namespace ProductsPrivate;

namespace {

// Statuses of the web client that get their own handling below: missing release notes end as a
// success, missing releases as a failure.
constexpr int STATUS_NO_RELEASE_NOTES = 14;
constexpr int STATUS_NO_RELEASES = 17;

// A download counts only when the reported path names something that exists.
bool downloaded(int status, const std::string& path) {
  // With an error code, exists() returns false on a file system error instead of throwing, so a
  // path that cannot be examined counts as not downloaded.
  std::error_code error;
  return status == STATUS_OK && !path.empty() && std::filesystem::exists(path, error);
}

// Sets errorText and shows it (unless quiet); 1.
int fail(std::string& errorText, std::string text, bool quiet) {
  // The result is the failure status, so a caller can set the message, log it and leave in one
  // return statement.
  errorText = std::move(text);
  LogHelper::logError(errorText, !quiet);
  return STATUS_FAILED;
}

// Selects the web client call, the wording of the messages and whether free space is checked after
// a refused download.
enum class Variant { Any, ByDistribution };

// Finds the product's core component, downloads that, then sorts the outcome: expired credentials
// and missing releases first, next success, and last a failure that lack of space may explain. The
// osDistType is used by the distribution variant alone; the other passes an empty one.
int downloadProduct(Variant variant, const std::string& productId, std::string& path, std::string& errorText,
                    bool force, const std::string& version, const std::string& branch,
                    const std::string& osDistType, bool quiet) {
  const std::string productName = ProductHelper::getProductName(productId);
  std::string componentId;
  if (CatalogHelper::getCoreComponentForProduct(productId, componentId) != STATUS_OK)
    return fail(errorText, "Can't find a component corresponds to the given product", quiet);

  LogHelper::logInfo("Downloading " + productName + " " + version + " ....", !quiet);
  LogHelper::logInfo("Downloading product with core component Id = " + componentId);
  // The same token variable goes to the download and later to the size query.
  std::string token;
  std::string errorJson;
  const int status =
      variant == Variant::Any
          ? webClient->downloadPackage(componentId, path, token, errorJson, force, version, branch)
          : webClient->downloadPackageByOSDistType(componentId, path, token, errorJson, force, version, osDistType,
                                                   branch);
  if (status == STATUS_CREDENTIALS_EXPIRED) return fail(errorText, credentialsExpired(status), quiet);
  if (status == STATUS_NO_RELEASES) {
    const std::string text =
        variant == Variant::Any
            ? "Download failed as releases are not available for the input product: " + productName
            : "Download failed as releases are not availbale for the input product " + productName;
    // Passes false for quiet, so this message is shown even when the caller asked for silence.
    return fail(errorText, text, false);
  }
  // A good status alone is not enough. If the file is missing, control goes on to the failure
  // handling below although the status is STATUS_OK.
  if (downloaded(status, path)) return STATUS_OK;

  // Only a download that found no file is explained by the free space; a
  // refused download by distribution family reports the gateway's answer.
  const bool checkSpace = variant == Variant::Any || status == STATUS_OK;
  // The check fills errorText itself when it fails, so returning at once keeps that reason. If
  // there is enough room, the general message below is used instead.
  if (checkSpace &&
      CatalogHelper::CheckAvailableDownloadSpace(componentId, token, errorText, force, version, branch, quiet) !=
          STATUS_OK)
    return STATUS_FAILED;
  const std::string text = variant == Variant::Any
                               ? "Download failed due to : " + CatalogHelper::extractErrorMessage(errorJson)
                               : "Download failed" + errorJson;
  fail(errorText, text, quiet);
  // Logs the gateway's answer in full, next to the message meant for the user.
  LogHelper::logError("Download error: " + errorJson);
  return STATUS_FAILED;
}

}  // namespace

int CatalogHelper::downloadPackage(std::string productId, std::string& path, std::string& errorText, bool force,
                                   std::string version, std::string branch, bool quiet) {
  return downloadProduct(Variant::Any, productId, path, errorText, force, version, branch, "", quiet);
}

int CatalogHelper::downloadPackagebyOSDistType(std::string productId, std::string& path, std::string& errorText,
                                               bool force, std::string version, std::string branch,
                                               std::string osDistType, bool quiet) {
  return downloadProduct(Variant::ByDistribution, productId, path, errorText, force, version, branch, osDistType,
                         quiet);
}

int CatalogHelper::downloadComponent(std::string component, std::string& path, bool force, std::string version,
                                     std::string branch) {
  // Stops before the web client is used if the catalog could not be set up. The separate status
  // lets a caller tell this from a failed download.
  if (!initialize()) {
    LogHelper::logError("Product catalog refresh failed", true);
    return STATUS_INIT_FAILED;
  }
  std::string token;
  std::string errorJson;
  const int status = webClient->downloadPackage(component, path, token, errorJson, force, version, branch);
  if (status == STATUS_CREDENTIALS_EXPIRED) {
    LogHelper::logError(credentialsExpired(status), true);
    return STATUS_FAILED;
  }
  if (status == STATUS_NO_RELEASES) {
    LogHelper::logError("Download failed as releases are not available for the input component: " + component, true);
    return STATUS_FAILED;
  }
  // Comes after the two special statuses, so what is left below is reported with the message
  // extracted from the gateway's answer.
  if (downloaded(status, path)) return STATUS_OK;
  LogHelper::logError("Download failed for" + component + " due to : " + extractErrorMessage(errorJson), true);
  return STATUS_FAILED;
}

int CatalogHelper::downloadPackageReleaseNotes(std::string productId, std::string& folder, std::string version,
                                               std::string branch) {
  // Any other product must have a core feature before its notes are requested. The feature id
  // serves just as this check; the request itself goes out with the product id.
  if (productId != VORPAKProductID) {
    std::string featureId;
    if (getCoreFeature(productId, featureId) != STATUS_OK || featureId.empty()) {
      LogHelper::logError("Failed to get feature details for download", true);
      return STATUS_FAILED;
    }
  }
  LogHelper::logInfo("Downloading Release Notes....", true);
  LogHelper::logInfo("Downloading Release Notes for product = " + productId);
  std::string errorJson;
  const int status = webClient->downloadReleaseNotes(productId, folder, errorJson, version, branch);
  if (status == STATUS_CREDENTIALS_EXPIRED) {
    LogHelper::logError(credentialsExpired(status), true);
    return STATUS_FAILED;
  }
  // Having no notes is not an error. A caller that gets STATUS_OK therefore cannot take it as
  // proof that folder names something that exists.
  if (status == STATUS_NO_RELEASE_NOTES) {
    LogHelper::logInfo("No Release Notes present for given product and version branch combination", true);
    return STATUS_OK;
  }
  if (downloaded(status, folder)) return STATUS_OK;
  LogHelper::logError("Download failed", true);
  LogHelper::logError("Download error: " + errorJson);
  return STATUS_FAILED;
}

// Asks the gateway for the package size and compares it with the free space where downloads are
// written. STATUS_OK means that space is no obstacle; each failure puts its reason into errorText,
// including a size query that did not succeed.
int CatalogHelper::CheckAvailableDownloadSpace(std::string componentId, std::string& token, std::string& errorText,
                                               bool force, std::string version, std::string branch, bool quiet) {
  std::int64_t size = 0;
  std::string errorJson;
  const int status = webClient->getdownloadPackageSize(componentId, size, token, errorJson, force, version, branch);
  if (status == STATUS_CREDENTIALS_EXPIRED) return fail(errorText, credentialsExpired(status), quiet);
  if (status == STATUS_NO_RELEASES)
    return fail(errorText, "Download failed as there are no releases available.", quiet);
  if (status != STATUS_OK) return fail(errorText, "Download package failed because " + errorJson, quiet);

  // The folder the download itself writes below, not a fixed one.
  const std::string folder = Utils::tempRoot();
  std::error_code error;
  // The overload with an error code reports a missing or unreadable folder through error instead
  // of throwing, which leads to a message of its own.
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  if (error) return fail(errorText, "Cannot find the free space of " + folder + ": " + error.message(), quiet);
  // A package that fits exactly is accepted: 100 bytes with 100 available passes. A negative size
  // is let through before the cast, because as an unsigned number -1 would become the largest
  // value and look like a lack of space.
  if (size < 0 || static_cast<std::uintmax_t>(size) <= space.available) return STATUS_OK;
  return fail(errorText, "Insufficient Space for download in drive : " + folder, quiet);
}
