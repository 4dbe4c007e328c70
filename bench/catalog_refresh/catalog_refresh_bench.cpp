// A catalog refresh over a stored catalog of 2,000 products whose ETags have
// not changed, against the gateway stand-in on loopback. Reports the
// requests sent per refresh and the most opens of any one stored file in a
// refresh (the refresh reads each stored file at most once; the product list
// is read once, before it is replaced: the new one is taken from its check).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "catalog/catalog_client.h"
#include "testing/catalog_routes.h"
#include "testing/gateway_standin.h"
#include "testing/open_counter.h"
#include "web/tamb_web_client.h"

namespace {

namespace fs = std::filesystem;
using Testing::FakeProduct;
using Testing::Gateway;
namespace Routes = Testing::CatalogRoutes;

constexpr int PRODUCTS = 2000;
const char* const USER = "bench";

void BM_UnchangedCatalogRefresh(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("catalog_refresh_bench_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("TARV_DATA_HOME", home.c_str(), 1);

  // The gateway answers only the two lists: an unchanged catalog needs no
  // more.
  const std::vector<FakeProduct> products = FakeProduct::many(PRODUCTS);
  Testing::GatewayStandin gateway;
  gateway.onAny(Gateway::Main).target(Routes::productsTarget(USER)).json(Routes::productsAnswer(products));
  gateway.onAny(Gateway::Main).target(Routes::componentsTarget()).json(Routes::componentsAnswer());
  gateway.start();
  const Tamb::WebClientPrivate::Hosts hosts{gateway.url(Gateway::Main), gateway.url(Gateway::Second),
                                            gateway.url(Gateway::Second), gateway.url(Gateway::Image)};
  Tamb::WebClientPrivate::setHostsForTesting(&hosts);

  // The catalog as an earlier refresh left it.
  Tamb::cCatalogClient* store = Tamb::cCatalogClient::getInstance();
  (void)store->initialize();
  std::string error;
  (void)store->catalogResponseV3(Routes::productsAnswer(products), error);
  for (const FakeProduct& p : products) {
    (void)store->productResponseV3(Routes::releasesAnswer(p), p.id, error);
    (void)store->productResponse(Routes::productAnswer(p), error);
  }
  Tamb::cTambWebClient* web = Tamb::cTambWebClient::getInstance();
  (void)web->initialize("VORPAKCLI", "1.0.118.3", "CLI", false);
  (void)web->writeTokenFile(web->getTokenDir(), "A", "R", USER, Tamb::MAIN_TOKEN_FILE, error, true);
  (void)web->initialize();

  const fs::path catalog = home / "catalog";
  std::size_t requests = 0;
  int mostOpens = 0;
  int refreshes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gateway.clearRequests();
    Testing::OpenCounter opens({catalog.string(), (catalog / "productV3").string()});
    state.ResumeTiming();

    const int status = web->refreshAllV3(error);

    state.PauseTiming();
    if (status != 0) state.SkipWithError(("refresh failed: " + error).c_str());
    requests += gateway.requests().size();
    for (const auto& [path, count] : opens.counts())
      if (path != (catalog / "catalogV3.json").string()) mostOpens = std::max(mostOpens, count);
    ++refreshes;
    state.ResumeTiming();
  }
  state.counters["products"] = PRODUCTS;
  state.counters["requests_per_refresh"] = refreshes ? static_cast<double>(requests) / refreshes : 0;
  state.counters["most_opens_of_a_product_file"] = mostOpens;

  Tamb::cTambWebConnection::getInstance()->clear();
  Tamb::WebClientPrivate::setHostsForTesting(nullptr);
  fs::remove_all(home);
}

BENCHMARK(BM_UnchangedCatalogRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
