// The main gateway's catalog routes on the stand-in: request targets as the
// web client sends them (below the endpoint path "/vorpak/v1/tamb/"), and a
// small made-up catalog answered through scripted rules.
//
//   GatewayStandin gateway(box);
//   std::vector<FakeProduct> products = FakeProduct::many(3);
//   CatalogRoutes::serve(gateway, "user", products);
//   box.run({VORPAK_CLI, "--catalog-refresh"});
//   EXPECT_EQ(gateway.requests()[0].target, CatalogRoutes::productsTarget("user"));
#pragma once

#include <string>
#include <vector>

#include "testing/gateway_standin.h"

namespace Testing {

// One product of the made-up catalog: its identifier, ETag and name.
struct FakeProduct {
  std::string id;
  int etag = 1;
  std::string name;

  // count products with identifiers in ascending order, ETag 1, names
  // "Tool 0", "Tool 1", ...
  static std::vector<FakeProduct> many(int count);
};

namespace CatalogRoutes {

// Raw targets, exactly as the client sends them.
std::string productsTarget(const std::string& user);
std::string releasesTarget(const std::string& productId, const std::string& user);
std::string productTarget(const std::string& productId);
std::string componentsTarget();
std::string entitlementsTarget();
std::string catalogVersionTarget();
std::string catalogV2Target();
std::string packageTarget(const std::string& packageId);

// One-line answers of the made-up catalog.
std::string productsAnswer(const std::vector<FakeProduct>& products);
std::string releasesAnswer(const FakeProduct& product);
std::string productAnswer(const FakeProduct& product);
std::string componentsAnswer();

// Adds rules that answer the product list, each product's releases and
// description and the component list with 200.
void serve(GatewayStandin& gateway, const std::string& user, const std::vector<FakeProduct>& products);

}  // namespace CatalogRoutes
}  // namespace Testing
