// Tamb::cPackageDetails: one package release of the local catalog, as the
// list builders of the catalog store append it to a caller's list.
// Tamb::cProductType: the found state of the product-kind query.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace Tamb {

class cPackageDetails {
 public:
  std::string version;
  std::string id;
  std::string releaseBranch;
  std::string releaseDateUTC;
  std::string updateDeadlineUTC;
  std::string releaseNote;
  std::string updateLevel;
  std::string updateSchedule;
  bool isAutoUpdateEnabled = false;
  bool isAutoUpdateOptional = false;
  bool updateOfflineOnly = false;
  std::int32_t notificationDuration = 0;
  std::int64_t filesize = 0;  // bytes; packages may exceed 2 GiB
  std::string filename;
  std::string installType;
};

class cProductType {
 public:
  cProductType(bool found, std::string productType, std::int32_t typeCode)
      : found(found), productType(std::move(productType)), typeCode(typeCode) {}

  bool found;
  std::string productType;
  std::int32_t typeCode;
};

}  // namespace Tamb
