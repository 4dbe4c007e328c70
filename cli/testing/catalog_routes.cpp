#include "testing/catalog_routes.h"

#include <cstdio>

namespace Testing {

namespace {

// Ends in a slash, and the catalog targets add another, so they hold a double one:
// "/vorpak/v1/tamb//catalog/version". The entitlements target adds none. Targets are raw text, so
// the difference matters.
const std::string ENDPOINT = "/vorpak/v1/tamb/";
// Shared by the releases and components answers, so that each product's releases refer to a
// component that is listed.
const char* const COMPONENT_ID = "c0000000-0000-4000-8000-000000000001";

}  // namespace

std::vector<FakeProduct> FakeProduct::many(int count) {
  std::vector<FakeProduct> products;
  for (int i = 0; i < count; ++i) {
    char id[40];
    // Fixed-width hex keeps text order equal to numeric order: 10 gives
    // "a000000a-0000-4000-8000-00000000000a". That is 36 characters and the terminating null,
    // within the 40 bytes.
    std::snprintf(id, sizeof id, "a%07x-0000-4000-8000-%012x", i, i);
    products.push_back({id, 1, "Tool " + std::to_string(i)});
  }
  return products;
}

namespace CatalogRoutes {

std::string productsTarget(const std::string& user) { return ENDPOINT + "/catalog/v3/products/" + user + "?OS=Linux"; }

std::string releasesTarget(const std::string& productId, const std::string& user) {
  return ENDPOINT + "/catalog/v3/products/" + productId + "/releases/" + user + "/?OS=Linux&Arch=any";
}

std::string productTarget(const std::string& productId) {
  return ENDPOINT + "/catalog/v3/product?productUUID=" + productId;
}

std::string componentsTarget() { return ENDPOINT + "/catalog/v3/components?OS=Linux"; }
std::string entitlementsTarget() { return ENDPOINT + "entitlements/chipproducts"; }
std::string catalogVersionTarget() { return ENDPOINT + "/catalog/version"; }
std::string catalogV2Target() { return ENDPOINT + "/catalog/v2?OS=Linux"; }
std::string packageTarget(const std::string& packageId) {
  return ENDPOINT + "/catalog/v3/packages/" + packageId + "?OS=Linux";
}

std::string productsAnswer(const std::vector<FakeProduct>& products) {
  std::string text = R"({"products":[)";
  for (std::size_t i = 0; i < products.size(); ++i) {
    const FakeProduct& p = products[i];
    // The comma goes before every entry but the first; an empty list gives {"products":[]}.
    if (i != 0) text += ",";
    text += R"({"productName":")" + p.name + R"(","productUUID":")" + p.id + R"(","displayName":")" + p.name +
            R"(","isInternal":false,"etag":)" + std::to_string(p.etag) + "}";
  }
  return text + "]}";
}

std::string releasesAnswer(const FakeProduct& product) {
  return R"({"productUUID":")" + product.id + R"(","componentID":")" + COMPONENT_ID + R"(","etag":)" +
         std::to_string(product.etag) + R"(,"releases":[{"version":"1.2.0.)" + std::to_string(product.etag) +
         R"(","releaseID":"r)" + std::to_string(product.etag) + R"("}]})";
}

std::string productAnswer(const FakeProduct& product) {
  return R"({"id":")" + product.id + R"(","name":")" + product.name +
         R"(","packages":[],"features":[{"name":"Core","id":"f1"}]})";
}

std::string componentsAnswer() {
  return std::string(R"([{"id":")") + COMPONENT_ID + R"(","name":"toolcore","displayName":"Tool Core"}])";
}

// Adds two rules per product plus one each for the product list and the components: three products
// make eight. The user must be the one the client puts in its requests, as it is part of the list
// and release targets.
void serve(GatewayStandin& gateway, const std::string& user, const std::vector<FakeProduct>& products) {
  gateway.onAny(Gateway::Main).method("GET").target(productsTarget(user)).json(productsAnswer(products));
  for (const FakeProduct& p : products) {
    gateway.onAny(Gateway::Main).method("GET").target(releasesTarget(p.id, user)).json(releasesAnswer(p));
    gateway.onAny(Gateway::Main).method("GET").target(productTarget(p.id)).json(productAnswer(p));
  }
  gateway.onAny(Gateway::Main).method("GET").target(componentsTarget()).json(componentsAnswer());
}

}  // namespace CatalogRoutes
}  // namespace Testing
