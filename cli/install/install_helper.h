// InstallHelper: the package installation commands of vorpak-cli. Every
// installation, removal and query ends in a child program run from an
// argument vector: the installer tool (zel, or zelv3 when present) or a
// native package tool. All members are static; results are exit statuses
// (0 success, 1 failure, 4 a name that is neither product nor component,
// otherwise the status of the catalog operation that failed).
//
//   if (!InstallHelper::isZELPresent()) return 1;
//   return InstallHelper::installPackage("/p/a.zel", false, true, false, "", "", false);
#pragma once

#include <string>
#include <vector>

// A dependency or add-on that a package declares, as the installer tool
// describes it. The flags are texts compared exactly ("True", "False",
// "CheckOnly").
struct ComponentInfo {
  std::string ComponentName;
  std::string MinVersion;  // "" no lower bound
  std::string MaxVersion;  // "" no upper bound
  std::string InstallOption;
  std::string AskUser;
  std::string ShowVersion;  // only "True" takes part in the dialogue
  std::string Primary;
  std::string EmbedFileName;
};

// The kind of a configuration pass: dependencies or add-ons.
enum ePackageType { PACKAGE_DEPENDENCIES = 0, PACKAGE_ADDONS = 2 };

class InstallHelper {
 public:
  // --- Tool runner ------------------------------------------------------------
  // Runs argv (argv[0] looked up in PATH when it has no "/") with standard
  // input and error inherited. Echo copies the child's standard output to
  // ours; otherwise it is collected into output. Returns the exit code, the
  // signal number (+128 with a core) or -1 when the program cannot start.
  static int executeShellCommand(std::vector<std::string> argv, bool echo, std::string& output);
  // Switches to the version 3 tool when it exists; false (printed) when no
  // installer tool is there.
  static bool isZELPresent();
  // True when the local catalog file exists (else asks for a login).
  static bool isCatalogPresent();
  // Stops a running desktop application: 0 none runs or it was stopped, 1
  // stopping it failed.
  static int TerminateVORPAK3();
  // The terms prompt: 0 accepted, 1 declined (also at end of input).
  static int showEULA();
  // The installer tool's name for a result code, "UnknownError" when none.
  static std::string resultWord(int status);
  // The installer tool program that command lines start with.
  static std::string zelPath();

  // --- Package files ----------------------------------------------------------
  // Installs (or extracts) one package file: ".deb" through apt, ".pkg"
  // through the system installer, anything else through the installer tool.
  // A file named by the user is never deleted. 0 or 1.
  static int installPackage(std::string file, bool force, bool silent, bool json, std::string config,
                            std::string userArgs, bool extract);
  // ".deb" through apt, ".rpm" through rpm, else the installer tool; 1 when
  // the tool used fails (the installer tool: a status other than 0 and 211).
  // In JSON mode any file goes to the installer tool, whose JSON output is
  // all that standard output gets; a failure is said on standard error.
  static int uninstallPackage(std::string file, std::string config, bool json = false);
  // The path exists and ends in ".zel" (case-sensitive).
  static bool isInputZELFile(std::string path);
  // The path exists and ends in ".exe", ".deb" or ".pkg".
  static bool isInstallerFile(std::string path);
  // installPackage silent, without force, configuration or user arguments.
  static int InstallPackageWithoutUAC(std::string file);
  // 0 when the file existed and was removed, 1 when it did not exist.
  static int RemoveCorruptFiles(std::string path);

  // --- Install configuration dialogue -------------------------------------------
  // One pass of the dialogue for the package's dependencies or add-ons: asks
  // the tool what the package declares, lets the user choose versions, merges
  // the choices with the configuration at configPath and writes a new file
  // of this run's own, "/tmp/<file>-XXXXXX-installConfig.json", which
  // configPath then names. A configuration that cannot be read (a FIFO, a
  // device, a file above the cap, a read error) fails the pass. 0 (also when
  // nothing was written), 1 after printing why.
  static int getInstallConfig(std::string packagePath, ePackageType kind, std::string& configPath);
  // Appends the components listed under key in the tool's answer and sets
  // errorCode from its "errorCode"; an answer that is no JSON object changes
  // nothing.
  static void parseComponentsInfo(std::string answer, std::string key, std::vector<ComponentInfo>& components,
                                  int& errorCode);
  // The last component whose Primary is "True": 0, or 1 when there is none.
  static int getPrimaryComponent(std::vector<ComponentInfo> components, ComponentInfo& primary);

  // --- Version tests ----------------------------------------------------------
  // "A::2.1" => A, 2.1; "A" => A, ""; "" => 1.
  static int parseCompNameVersion(std::string entry, std::string& name, std::string& version);
  // Inclusive range compared as versions; an empty bound sets no limit.
  static bool isAcceptedVersion(std::string current, std::string minimum, std::string maximum);
  static bool DoesProductNeedInstallation(std::string productId, std::string version);
  static bool DoesComponentNeedInstallation(std::string name, std::string version);
  // 0 when the product lists the version, else 1 (printed with print).
  static int CheckProductVersion(std::string version, std::string name, bool& available, bool print);
  // 0 when the catalog could be asked; available tells whether it lists it.
  static int CheckComponentVersion(std::string version, std::string name, bool& available, bool print);

  // --- By name ----------------------------------------------------------------
  static int installProduct(std::string name, bool force, bool silent, bool json, std::string config,
                            std::string userArgs, std::string version, std::string branch, bool extract);
  static int installComponent(std::string name, bool force, bool silent, bool json, std::string config,
                              std::string userArgs, std::string version, std::string branch, bool extract);
  static int uninstallProduct(std::string name, bool json, std::string version);
  static int refreshProduct(std::string name, std::string version);
  static int handleInstalledProduct(std::string name, std::string verb, std::string version, bool asComponent,
                                    bool json);
  static int downloadProduct(std::string name, std::string version, std::string branch, bool force);
  static int downloadReleaseNotes(std::string name, std::string version, std::string branch);

  // --- Upgrades -------------------------------------------------------------------
  // A product, else a component, of that name to the requested or latest
  // version by a silent installation: 0 done or a product already current;
  // 1 failed, a component already current or several installations; 4 no
  // such name; else the status of the download or installation.
  static int UpgradeTool(std::string name, std::string version);
  static int UpgradeProduct(std::string name, std::string version);
  static int UpgradeComponent(std::string name, std::string version);
  // Upgrades every singly installed product whose latest release has
  // automatic updates on at the level "critical"; 0 once the product list
  // was built.
  static int UpgradeAutoUpgradableProducts();

  // --- Offline folders and bundles ------------------------------------------------
  // The installer tool installs (or extracts) name from the folder installDir,
  // or a ".zelz" bundle file given there. 0 when the tool succeeded; 1 when
  // the folder is missing or the tool failed.
  static int InstallOffline(std::string name, std::string installDir, bool all, bool force, bool silent,
                            std::string version, std::string branch, std::string config, std::string userArgs,
                            bool extract);
  // The tool fetches a product or product suite into outputDir: 0 when it
  // did, 1 when refused or the tool failed.
  static int DownloadOffline(std::string name, std::string outputDir, std::string version, std::string branch,
                             bool recursive);
  // The tool fetches what a bundle file lists: 0, or 1 when the path is no
  // file or the tool failed.
  static int DownloadOfflineBundles(std::string bundle, std::string outputDir, bool recursive);
  // The tool installs a bundle file: 0, or 1 when the path is missing or the
  // tool failed.
  static int InstallBundle(std::string bundle, bool force);
 private:
  // handleInstalledProduct; settled tells that the outcome stands and no
  // second pass is to look at the name (a product's name, a version that is
  // not installed, or an installation that was acted on, whatever the tool
  // answered).
  static int handleInstalled(const std::string& name, const std::string& verb, std::string version,
                             bool asComponent, bool json, bool& settled);
};
