// ProductHelper: product names as users type them, the product-list,
// info and log-product-info commands, and the indented JSON printer. All
// members are static; the name map lives for the whole process.
//
//   std::string id = ProductHelper::getProductID("MyTool");   // "" when unknown
//   return ProductHelper::showProductInfo("mytool", false, true, false);  // --info mytool --json
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Json {
class Value;
struct Pair;
}  // namespace Json

class ProductHelper {
 public:
  // --- Product map --------------------------------------------------------------
  // The identifier of a product name (any ASCII case), or "".
  static std::string getProductID(std::string name);
  // The lower-case name of a product identifier (exact), or "".
  static std::string getProductName(std::string productId);
  // Fills the map from the local catalog while it is empty: 0 when it holds
  // a product afterwards, else 1.
  static int buildProductMap();
  // product-list: 0 after printing the names, 1 when there is no product.
  static int listProducts();
  // Says each catalog product left out for a release file that cannot be
  // used, on standard error (once a run).
  static void sayUnusableReleases();
  // log-product-info: one telemetry event per installed product; 0, or 1
  // when there is no product.
  static int LogProductInfo();
  // 0 when the release list was read (found tells whether version is in it),
  // 1 otherwise. found is left alone when nothing matches.
  static int CheckProductAvailableVersion(std::string name, bool& found, std::string version);
  static int CheckComponentAvailableVersion(std::string name, bool& found, std::string version);

  // --- Product information --------------------------------------------------------
  // info: the text block, the tables or the JSON document of one product
  // (name) or of every product (empty name). The exit status.
  static int showProductInfo(std::string name, bool components, bool json, bool installed);
  // Appends installedVersion, availableVersions and ComponentsInfo as they
  // apply; always 0.
  static int getProductInfo(std::string productId, std::vector<Json::Pair>& members, bool installed,
                            bool components);
  // The answer when no product map can be built: 0, 1 or 4.
  static int showProductInfoInstalled(std::string name, bool components, bool json);

  // --- JSON printer ---------------------------------------------------------------
  // The program's indented layout on standard output (see writeJSONString);
  // returns 1.
  static int printJSONString(const Json::Value& value, unsigned short indent, bool isLast);
  // Objects indent their own "{", members are written `"name" : value` two
  // blanks deeper, scalars in arrays start their lines, booleans print as 1
  // and 0, and a comma follows every value that is not the last one. Strings
  // and names are escaped as JSON.
  static void writeJSONString(std::ostream& out, const Json::Value& value, unsigned short indent, bool isLast);

  // lower-case product name -> product identifier.
  static std::map<std::string, std::string> productMap;
};
