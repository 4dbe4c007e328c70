/*
 * Checks, once main is running, that the four global client pointers and gpClientMgmt are set, and
 * that each getInstance call still returns the very object its global received during start-up.
 */
#include "client/client_startup.h"

#include <gtest/gtest.h>

#include "catalog/catalog_client.h"
#include "catalog/chipset_catalog.h"
#include "common/tamb_client.h"
#include "web/tamb_web_client.h"

namespace {

TEST(ClientStartupTest, SingletonsExistBeforeMainAndStayTheSame) {
  ASSERT_NE(tambClient, nullptr);
  ASSERT_NE(catalogClient, nullptr);
  ASSERT_NE(webClient, nullptr);
  ASSERT_NE(chipsetCatalog, nullptr);
  EXPECT_NE(Tamb::gpClientMgmt, nullptr);
  EXPECT_EQ(Tamb::cTambClient::getInstance(), tambClient);
  EXPECT_EQ(Tamb::cCatalogClient::getInstance(), catalogClient);
  EXPECT_EQ(Tamb::cTambWebClient::getInstance(), webClient);
  EXPECT_EQ(Tamb::cChipsetCatalog::getInstance(), chipsetCatalog);
}

}  // namespace
