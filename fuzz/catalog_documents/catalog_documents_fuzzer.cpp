// Catalog documents as the gateway may send them, read by the catalog facade
// and the catalog refresh. The first byte chooses the stored file, the rest
// is its text. Nothing here reaches the network.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <string>

#include "client/client_startup.h"
#include "common/json.h"
#include "products/catalog_helper.h"
#include "web/tamb_web_client.h"

namespace {

namespace fs = std::filesystem;

const char* const PRODUCT = "a0000001-0000-4000-8000-000000000001";

fs::path g_home;

void store(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A text whose first line is empty makes the product document count as
// missing, and the facade would ask the gateway for it.
bool readable(const std::string& text) { return !text.empty() && text[0] != '\n' && text[0] != '\0'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home = fs::temp_directory_path() / ("fuzz_catalog_documents_" + std::to_string(::getpid()));
  fs::create_directories(g_home);
  ::setenv("TARV_DATA_HOME", g_home.c_str(), 1);
  (void)CatalogHelper::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fs::path catalog = g_home / "catalog";
  std::string a, b, c, d;
  switch (data[0] % 5) {
    case 0: {  // the product list
      store(catalog / "catalogV3.json", text);
      std::map<std::string, std::string> products;
      (void)CatalogHelper::getProductMap(products);
      (void)CatalogHelper::getProductDetails(PRODUCT, a, b, c, d);
      // Nobody is logged in: the refresh reads the stored ETags and stops
      // before its first request.
      (void)webClient->refreshAllV3(a);
      break;
    }
    case 1:  // a product's releases
      store(catalog / "productV3" / (std::string(PRODUCT) + ".json"), text);
      (void)CatalogHelper::verifyProductRelease(PRODUCT);
      (void)CatalogHelper::getCoreComponentForProduct(PRODUCT, a);
      (void)webClient->refreshAllV3(a);
      break;
    case 2: {  // a product's description
      if (!readable(text)) break;
      store(catalog / "product" / (std::string(PRODUCT) + ".json"), text);
      int count = 0;
      std::list<std::string> features;
      (void)CatalogHelper::getProductName(PRODUCT, a, count);
      (void)CatalogHelper::getFeatureList(PRODUCT, features);
      (void)CatalogHelper::getCoreFeature(PRODUCT, b);
      break;
    }
    case 3:  // the older catalog, walked without requests
      store(catalog / "catalog.json", text);
      if (readable(text)) store(catalog / "product" / (std::string(PRODUCT) + ".json"), text);
      (void)webClient->refreshLocalCatalog(a);
      break;
    default:  // an error JSON
      (void)CatalogHelper::extractErrorMessage(text);
      break;
  }
  return 0;
}
