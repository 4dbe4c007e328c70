// The installed-products table of install-info: products whose core
// component record the installer tool left behind.
#include <algorithm>
#include <exception>
#include <iostream>
#include <list>
#include <set>

#include "catalog/catalog_client.h"
#include "client/client_startup.h"
#include "common/json.h"
#include "common/log_helper.h"
#include "common/utils.h"
#include "products/catalog_helper.h"
#include "products/products_private.h"
#include "products/text_table.h"

using namespace ProductsPrivate;

namespace {

void printInstalledHeader() {
  std::cout << "\n";
  ProductOutput::printTableHeader(std::cout, {"Product", "Version", "Installed Date"});
  std::cout << "\n";
}

}  // namespace

// With an empty name, the installed products are collected, added to products and printed as a
// sorted table. With a name, the first matching record is shown and products stays untouched.
// Without print the caller gets the status, and in the first mode the map, but no table.
int CatalogHelper::showInstalledProductInfo(std::string name, std::map<std::string, std::string>& products,
                                            bool print) {
  // A product's name is taken in any case, as every other command takes it.
  name = Utils::toLower(name);
  Json::Value records;
  if (readInstalledRecords(records) != STATUS_OK) {
    if (print) LogHelper::sayError("Cannot read the installed records of the installer tool" + unreadableRecord());
    return STATUS_FAILED;
  }

  std::list<cProductDetails> rows;
  // Names already listed. They are kept apart from products because that map may arrive with
  // entries of its own, which emplace leaves as they are.
  std::set<std::string> taken;
  cProductDetails named;
  bool found = false;
  // A record, or a member of one, of another kind than the installer tool
  // writes makes the records unreadable: nothing is listed from them.
  try {
    for (const Json::Value& record : records.getArray()) {
      if (found && !name.empty()) break;
      std::string componentName, date, productId, version, productName;
      for (const Json::Pair& member : record.getObject()) {
        // A null member leaves its text empty and so counts as missing, while one of another kind
        // ends the whole listing through the catch below.
        if (!member.value.isNull()) {
          if (member.name == "ComponentName") componentName = member.value.getString();
          else if (member.name == "InstallationDate") date = member.value.getString().substr(0, DATE_LENGTH);
          else if (member.name == "ProductID") productId = member.value.getString();
          else if (member.name == "Version") version = member.value.getString();
          else if (member.name == "ProductName") productName = Utils::toLower(member.value.getString());
        }
        // Tested after each non-null member, since the members may come in any order; the record
        // is taken at the one that completes the set. For example, ProductName "Tool" needs
        // ComponentName "Tool.Core", because both are compared in lower case as "tool.core".
        if (version.empty() || date.empty() || productId.empty() || productName.empty() ||
            Utils::toLower(componentName) != productName + ".core")
          continue;
        if (name.empty()) {
          if (taken.insert(productName).second) {
            products.emplace(productName, productId);
            rows.push_back({productName, date, version});
            found = true;
          }
          version.clear();  // this record is taken once
        } else if (productName == name) {
          named = {productName, date, version};
          found = true;
          // This leaves just the member loop; the check at the top of the record loop then ends
          // the search.
          break;
        }
      }
    }

  } catch (const std::exception& e) {
    LogHelper::logError(std::string("Unreadable installed record: ") + e.what());
    if (print)
      LogHelper::sayError("Cannot read the installed records of the installer tool: a member is of an unexpected kind");
    return STATUS_FAILED;
  }

  // No match is a failure in both modes, so an empty list of records gives STATUS_FAILED too.
  if (!found) {
    LogHelper::logError("Product is not available", print);
    return STATUS_FAILED;
  }
  if (!print) return STATUS_OK;
  printInstalledHeader();
  if (name.empty()) {
    // The rows are still in record order here. Their names are lower-case and unique, so plain
    // string order is enough.
    rows.sort([](const cProductDetails& a, const cProductDetails& b) { return a.productName < b.productName; });
    for (const cProductDetails& row : rows)
      std::cout << ProductOutput::tableRow({row.productName, row.version, row.installationDate}) << '\n';
  } else {
    std::cout << ProductOutput::tableRow({named.productName, named.version, named.installationDate}) << '\n';
  }
  std::cout << std::flush;
  return STATUS_OK;
}
