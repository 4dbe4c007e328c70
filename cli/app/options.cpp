/*
 * Declares which command-line options exist, how many words each takes and what the help says
 * about it. The constructor fills the visible and hidden groups, then merges them into the parsed
 * set; the offline group stays apart as help text. No variables are bound here: values land in the
 * parser's result map as a text or a list of texts, and a reader must ask for that exact type.
 */
#include "app/options.h"

#include <string>
#include <vector>

namespace po = boost::program_options;

namespace App {

namespace {

constexpr unsigned LINE_LENGTH = 80;
// Boost keeps at least this many columns for descriptions, so with 80 / 2 = 40 the option names
// stay in the left half. A longer name pushes its description onto the next line.
constexpr unsigned MIN_DESCRIPTION_COLUMN = LINE_LENGTH / 2;

using Text = po::typed_value<std::string>;
using List = po::typed_value<std::vector<std::string>>;

// A single text value that may be left out (then it is the empty text).
Text* optionalText(const char* valueName) {
  // The implicit value makes the word optional: --start stores "", --start abc stores "abc".
  // Whether the option was given at all shows in the map's count, not in the text.
  return po::value<std::string>()->implicit_value("")->value_name(valueName);
}
// With no implicit value a word is required, so a bare --install is a parse error rather than an
// empty product name.
Text* text(const char* valueName) { return po::value<std::string>()->value_name(valueName); }

}  // namespace

OptionGroups::OptionGroups()
    : visible("Supported options", LINE_LENGTH, MIN_DESCRIPTION_COLUMN),
      hidden(LINE_LENGTH, MIN_DESCRIPTION_COLUMN),
      parsed(LINE_LENGTH, MIN_DESCRIPTION_COLUMN),
      offline("Supported options", LINE_LENGTH, MIN_DESCRIPTION_COLUMN) {
  // On a single text, multitoken does not admit several values. The option takes every word up to
  // the next option, and storing two as one text fails, so --install a b is refused instead of b
  // being dropped. --version and --start lack it and leave a second word unclaimed. --login
  // collects a list and, through zero_tokens, may stand bare, which stores an empty list.
  // --provenance-verify needs at least one word; that there are two is not checked here.
  visible.add_options()
      ("help,h", "Print command line usage")
      ("version,v", optionalText("<version>"),
       "Show version ,Also used to specify version to install with install command")
      ("login", po::value<std::vector<std::string>>()->multitoken()->zero_tokens()->value_name("<username password>"),
       "Login using Tarvelin credentials")
      ("check-login", "Check currently logged in user")
      ("logout", "Logout")
      ("product-list", "List of products")
      ("info", optionalText("<product>")->multitoken(), "Show product details")
      ("download-only", text("<product>")->multitoken(), "Download product by name")
      ("install", text("<product> [--silent]")->multitoken(),
       "Install product by name or .zel file.\nUse argument --silent for silent execution.")
      ("uninstall", text("<product>")->multitoken(), "Uninstall product by name or .zel file")
      ("upgrade", optionalText("<product>")->multitoken(), "upgrades a tool to its latest version")
      ("refresh", text("<product>")->multitoken(), "Refresh product installation by name or .zel file")
      ("provenance-verify", po::value<std::vector<std::string>>()->multitoken()->value_name("<id pathtoexe>"),
       "Verify Provenance")
      ("install-bundle", text("<bundlepath>")->multitoken(), "install Product bundles")
      ("start", optionalText("<product>"), "Start specified product")
      ("extract", text("<product> [--silent]")->multitoken(),
       "Extract product by name or .zel file.\nUse argument --silent for silent execution.");

  // Boost accepts unambiguous prefixes and looks for them in the merged set, so a new name here
  // can break an abbreviation of a visible option: --log matches login, logout and
  // log-product-info and is refused. Both spellings of release-notes work, and the value is stored
  // under the first.
  hidden.add_options()
      ("download-bundle", optionalText("<BundleFilePath> --output-dir <shared_dir>"),
       "Downloading Installer from bundle files in online computer")
      ("config,c", optionalText("<product>")->multitoken(), "Install configuration")
      ("path", optionalText("<path>")->multitoken(), "Custom Install Path")
      ("userargs,u", text("<product>")->multitoken(), "User Arguments")
      ("silent", "Silent Installation")
      ("force", "Force Installation")
      ("branch,b", text("<branch>")->multitoken(), "Requested Branch(Production/Staging)")
      ("components", "Components associated with the product")
      ("log-product-info", "Log info about installed products in Vorpak telematics")
      ("release-notes,releasenotes", optionalText("<release-notes>"), "Download Release Notes")
      ("proxy-settings", "Modify Proxy Settings")
      ("set,s", optionalText("<proxy url>"), "set proxy url")
      ("delete,d", "delete proxy url")
      ("installed", "Shows if a product is installed")
      ("catalog-refresh", "Refresh catalog")
      ("chipset-catalog-refresh", "Refresh Chipset Catalog")
      ("skip-catalog", "Skips fetching/updating catalog")
      ("cleanup-packages", "Cleanup unused package files")
      ("cleanup", "Cleanup unused package files and removes ZEL cache")
      ("upload-telematics", "Upload telematics info to server")
      ("json", "print output in JSON format")
      ("recursive", "recursively download/fetch multilevel dependancies")
      ("install-dir", optionalText("<installDir>")->multitoken(), "Offline Installation Directory")
      ("offline", "Print offline command line usage")
      ("output-dir", optionalText("<outputDir>")->multitoken(), "Offline Download Directory")
      ("nogui", "Disable Vorpak3 login screen")
      ("all", "Install all addons")
      ("lock", optionalText("<lockid>"),
       "Vorpak gets locked by Harrow Launcher,Tools install/uninstall/login/logout blocked")
      ("unlock", optionalText("<lockid>"), "Vorpak gets unlocked by Harrow Launcher")
      ("install-info", optionalText("<product>"), "Shows information for installed products")
      ("auto", "Upgrades all tools having autoupgrade enabled")
      ("refresh-braskaccess-token", "Refresh Brask Access Token")
      ("refresh-access-token", "Refresh Access Token")
      ("standee", "Login with standee credentials");

  // add takes the options present at this moment, so both groups must be complete by now. A name
  // found twice in the merged set would be ambiguous.
  parsed.add(visible).add(hidden);

  // Names may repeat those above, as download-only does, because this group is not merged.
  offline.add_options()
      ("download-only", optionalText("<ProductName> --output-dir <shared_dir>"),
       "Downloading Installers in online computer")
      ("download-bundle", optionalText("<BundleFilePath> --output-dir <shared_dir>"),
       "Downloading Installer from bundle files in online computer")
      ("install offline", optionalText("--install-dir <shared_dir/productName>"),
       "Install the tools in offline computer")
      ("install-info", optionalText("<product>"), "Shows information for installed products");
}

}  // namespace App
