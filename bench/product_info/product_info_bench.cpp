// info over a stored catalog of 2,000 products, as text and as JSON, with
// standard output sent to /dev/null. Reports the most opens of any one
// catalog file per command (each is read once).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "catalog/catalog_client.h"
#include "products/catalog_helper.h"
#include "products/product_helper.h"
#include "testing/catalog_routes.h"
#include "testing/open_counter.h"

namespace {

namespace fs = std::filesystem;
using Testing::FakeProduct;
namespace Routes = Testing::CatalogRoutes;

constexpr int PRODUCTS = 2000;
const char* const COMPONENT_ID = "c0000000-0000-4000-8000-000000000001";

// The stored catalog, made once: every product with one release and the
// shared core component's package list, fresh so that info asks no gateway.
const fs::path& catalogHome() {
  static const fs::path home = [] {
    const fs::path path = fs::temp_directory_path() / ("product_info_bench_" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    ::setenv("TARV_DATA_HOME", path.c_str(), 1);
    Tamb::cCatalogClient* store = Tamb::cCatalogClient::getInstance();
    (void)store->initialize();
    const std::vector<FakeProduct> products = FakeProduct::many(PRODUCTS);
    std::string error;
    (void)store->catalogResponseV3(Routes::productsAnswer(products), error);
    for (const FakeProduct& p : products) (void)store->productResponseV3(Routes::releasesAnswer(p), p.id, error);
    (void)store->componentResponse(
        COMPONENT_ID, R"([{"id":"p1","version":"1.2.0.1","releaseBranch":"Production","releaseNote":"notes"}])", error);
    return path;
  }();
  return home;
}

// Standard output goes to /dev/null while it lives.
class Silenced {
 public:
  Silenced() : m_saved(::dup(STDOUT_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~Silenced() {
    std::cout.flush();
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
  }

 private:
  int m_saved;
};

void runInfo(benchmark::State& state, bool json) {
  const fs::path catalog = catalogHome() / "catalog";
  int mostOpens = 0;
  for (auto _ : state) {
    Testing::OpenCounter opens({catalog.string(), (catalog / "productV3").string()});
    ProductHelper::productMap.clear();  // a fresh command builds the map again
    {
      Silenced quiet;
      benchmark::DoNotOptimize(ProductHelper::showProductInfo("", false, json, false));
    }
    for (const auto& [path, count] : opens.counts()) mostOpens = std::max(mostOpens, count);
  }
  state.counters["products"] = PRODUCTS;
  state.counters["most_opens_of_a_file"] = mostOpens;
}

void BM_InfoText(benchmark::State& state) { runInfo(state, false); }
void BM_InfoJson(benchmark::State& state) { runInfo(state, true); }

BENCHMARK(BM_InfoText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
