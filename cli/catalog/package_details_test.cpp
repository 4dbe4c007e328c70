/*
 * Checks the package record as a plain value, the version order that cCatalogClient hands to
 * std::list::sort, and the constructor of the product-kind record. Everything runs in memory:
 * compareVersion is reached as a static member, so no client and no stored catalog are set up.
 */
#include "catalog/package_details.h"

#include <gtest/gtest.h>

#include <list>

#include "catalog/catalog_client.h"

namespace {

using Tamb::cCatalogClient;
using Tamb::cPackageDetails;

TEST(PackageDetailsTest, DefaultAndCopiesAreIndependent) {
  cPackageDetails empty;
  EXPECT_TRUE(empty.version.empty());
  EXPECT_FALSE(empty.isAutoUpdateEnabled);
  EXPECT_EQ(empty.filesize, 0);
  EXPECT_EQ(empty.notificationDuration, 0);

  cPackageDetails first;
  first.releaseNote = std::string(4096, 'n');
  cPackageDetails copy = first;
  copy.releaseNote = "changed";
  EXPECT_EQ(first.releaseNote, std::string(4096, 'n'));
}

// firstBelow is the strict less-than answer, so two equal versions give false whichever comes
// first.
struct OrderCase {
  const char* first;
  const char* second;
  bool firstBelow;
};

const OrderCase ORDER_CASES[] = {
    {"1.2.0.0", "1.10.0.0", true},  // numeric, not textual
    {"1.10.0.0", "1.2.0.0", false},
    {"2.0", "2.0.0.0", false},  // equal both ways
    {"2.0.0.0", "2.0", false},
    {"", "0.0.0.1", true},  // an empty text reads as 0
    {"1.0-rc1", "1.0", true},
};

TEST(PackageDetailsTest, CompareVersionOrdersNumerically) {
  for (const auto& c : ORDER_CASES) {
    SCOPED_TRACE(std::string(c.first) + " < " + c.second);
    cPackageDetails a;
    cPackageDetails b;
    a.version = c.first;
    b.version = c.second;
    EXPECT_EQ(cCatalogClient::compareVersion(a, b), c.firstBelow);
  }
}

TEST(PackageDetailsTest, SortKeepsEqualVersionsInOrder) {
  std::list<cPackageDetails> list;
  for (auto [version, id] : {std::pair{"2.0", "x"}, {"1.10", "y"}, {"2.0.0.0", "z"}, {"1.9", "w"}}) {
    cPackageDetails p;
    p.version = version;
    p.id = id;
    list.push_back(p);
  }
  // By version, w (1.9) comes before y (1.10), and both before 2.0. x and z compare equal, and
  // list sort is stable, so x stays ahead because it was inserted first.
  list.sort(cCatalogClient::compareVersion);
  std::string ids;
  for (const auto& p : list) ids += p.id;
  EXPECT_EQ(ids, "wyxz");
}

TEST(PackageDetailsTest, ProductTypeKeepsItsArguments) {
  Tamb::cProductType type(false, "", 1);
  EXPECT_FALSE(type.found);
  EXPECT_EQ(type.typeCode, 1);
}

}  // namespace
