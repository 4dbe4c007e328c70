// Fixed texts of vorpak-cli: the application's identity, the installer tool's
// paths and verbs, log, cache and catalog paths, the terms-of-use notice and
// the names of the installer tool's result codes. Every constant has internal
// linkage; each source file that includes this header builds its own copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <vorpak/deployment_settings.h>

namespace ZELResultCode {

// Result codes of the installer tool.
enum ZELResultCode : int {
  UnableToOpenZEL = -1,
  OK = 0, RebootRequired, FileNotFound, BadFile, BadProject, ReadError, WriteError, SecurityError, IOError,
  LowDiskSpace, OSRequirementError, UserRoleError, RegImportError, RegWriteError, ScriptRunError, InvalidURL,
  NotAnAssembly, ErrorInRegisteringDLL, PermissionError, InstallationError, WrongVersion, BadInput,
  DependencyError, UninstallPreviousVersionError, ErrorInInstallingEmbeddedPackages,
  ErrorInUninstallingEmbeddedPackages, FrameworkInstallationError, DowngradeError, ComponentTypeMissing,
  TarvelinImageCheckFail, UnableToFindRegAsm, ErrorInRegisteringAssembly, EnvVarError, ZELRegistryCorrupted,
  CannotUninstallSharedComponent, ErrorInstallingRequiredComponents, CannotUninstallIncompatibleComponent,
  ErrorUninstallingRequiredComponents,  // 37
  ErrorInUnregisteringAssembly = 39, ErrorInUnregisteringDLL, ErrorProcessingComponents, ErrorCheckingComponents,
  ErrorInstallingComponents, RequiredFrameworkMissing, ConditionEvaluationFailed, UnknownComponent,
  PreInstallProcessNotClosedError, ErrorCopyingPackage, UnableToEmbedComponents, ErrorInAddingToPath,
  UninstallationError, ComponentNotPresentInCatalog,  // 52
  UnableToBuildInstaller = 197, Error, Exception, NoConnection, LoginFail, DownloadError, CatalogError,
  CatalogReadError,  // 204
  NotInstalled = 210, AlreadyInstalled, NewVersionAvailable,
  Unknown = 214,
  ServiceUnavailable = 252, NotImplemented, InvalidSyntax,
  ConfigUpdateError = 300, PublishError, ConversionError, PromoteError,
  UploadError = 400,
  SetLockStateFailed = 450, ZELinLockState,
};

}  // namespace ZELResultCode

const std::string VORPAKProductID = Settings::VORPAK_PRODUCT_ID;
const std::string VORPAK3ProductID = Settings::VORPAK3_PRODUCT_ID;
const std::string WSCProductID = Settings::WSC_PRODUCT_ID;
const std::string ApplicationName = "VORPAKCLI";
const std::string AppVersion = "1.0.118.3";
const std::string AppType = "CLI";
const std::string INSTALLCMD = "install";
const std::string UNINSTALLCMD = "uninstall";
const std::string EXTARCTCMD = "extract";
const std::string GETDEPENDENCIESCMD = "GetDependencies";
const std::string GETADDONSCMD = "getAddons";
const std::string DEPENDENCIESJSONTAG = "Dependencies";
const std::string ADDONSJSONTAG = "Addons";
const std::string EULAText = Settings::EULA_TEXT;
const std::string ZELV3PATH = "/var/lib/tarv/bin/zelv3";
const std::string ZELPATH = "/var/lib/tarv/bin/zel";
const std::string VORPAK_CLI_LOG_PATH = "/var/tmp/tarv/vorpakcli/logs";
const std::string ZEL_LOG_PATH = "/var/tmp/tarv/zel/logs";
const std::string TEMP_FOLDER_PATH = "/tmp/";
const std::string CATALOG_FOLDER = "/var/lib/tarv/data/catalog/catalogV3.json";
const std::string ZELCACHE_FOLDER = "/var/tmp/tarv/zel/cache";
const std::string VORPAK_CLI_LOG_FILE = "/VORPAKCLI_%Y%m%d_%H%M%S_%2N.log";

const std::map<ZELResultCode::ZELResultCode, std::string> ZelReturnCodeMap = {
    {ZELResultCode::UnableToOpenZEL, "UnableToOpenZEL"},
    {ZELResultCode::OK, "OK"},
    {ZELResultCode::RebootRequired, "RebootRequired"},
    {ZELResultCode::FileNotFound, "FileNotFound"},
    {ZELResultCode::BadFile, "BadFile"},
    {ZELResultCode::BadProject, "BadProject"},
    {ZELResultCode::ReadError, "ReadError"},
    {ZELResultCode::WriteError, "WriteError"},
    {ZELResultCode::SecurityError, "SecurityError"},
    {ZELResultCode::IOError, "IOError"},
    {ZELResultCode::LowDiskSpace, "LowDiskSpace"},
    {ZELResultCode::OSRequirementError, "OSRequirementError"},
    {ZELResultCode::UserRoleError, "UserRoleError"},
    {ZELResultCode::RegImportError, "RegImportError"},
    {ZELResultCode::RegWriteError, "RegWriteError"},
    {ZELResultCode::ScriptRunError, "ScriptRunError"},
    {ZELResultCode::InvalidURL, "InvalidURL"},
    {ZELResultCode::NotAnAssembly, "NotAnAssembly"},
    {ZELResultCode::ErrorInRegisteringDLL, "ErrorInRegisteringDLL"},
    {ZELResultCode::PermissionError, "PermissionError"},
    {ZELResultCode::InstallationError, "InstallationError"},
    {ZELResultCode::WrongVersion, "WrongVersion"},
    {ZELResultCode::BadInput, "BadInput"},
    {ZELResultCode::DependencyError, "DependencyError"},
    {ZELResultCode::UninstallPreviousVersionError, "UninstallPreviousVersionError"},
    {ZELResultCode::ErrorInInstallingEmbeddedPackages, "ErrorInInstallingEmbeddedPackages"},
    {ZELResultCode::ErrorInUninstallingEmbeddedPackages, "ErrorInUninstallingEmbeddedPackages"},
    {ZELResultCode::FrameworkInstallationError, "FrameworkInstallationError"},
    {ZELResultCode::DowngradeError, "DowngradeError"},
    {ZELResultCode::ComponentTypeMissing, "ComponentTypeMissing"},
    {ZELResultCode::TarvelinImageCheckFail, "TarvelinImageCheckFail"},
    {ZELResultCode::UnableToFindRegAsm, "UnableToFindRegAsm"},
    {ZELResultCode::ErrorInRegisteringAssembly, "ErrorInRegisteringAssembly"},
    {ZELResultCode::EnvVarError, "EnvVarError"},
    {ZELResultCode::ZELRegistryCorrupted, "ZELRegistryCorrupted"},
    {ZELResultCode::CannotUninstallSharedComponent, "CannotUninstallSharedComponent"},
    {ZELResultCode::ErrorInstallingRequiredComponents, "ErrorInstallingRequiredComponents"},
    {ZELResultCode::CannotUninstallIncompatibleComponent, "CannotUninstallIncompatibleComponent"},
    {ZELResultCode::ErrorUninstallingRequiredComponents, "ErrorUninstallingRequiredComponents"},
    {ZELResultCode::ErrorInUnregisteringAssembly, "ErrorInUnregisteringAssembly"},
    {ZELResultCode::ErrorInUnregisteringDLL, "ErrorInUnregisteringDLL"},
    {ZELResultCode::ErrorProcessingComponents, "ErrorProcessingComponents"},
    {ZELResultCode::ErrorCheckingComponents, "ErrorCheckingComponents"},
    {ZELResultCode::ErrorInstallingComponents, "ErrorInstallingComponents"},
    {ZELResultCode::RequiredFrameworkMissing, "RequiredFrameworkMissing"},
    {ZELResultCode::ConditionEvaluationFailed, "ConditionEvaluationFailed"},
    {ZELResultCode::UnknownComponent, "UnknownComponent"},
    {ZELResultCode::PreInstallProcessNotClosedError, "PreInstallProcessNotClosedError"},
    {ZELResultCode::ErrorCopyingPackage, "ErrorCopyingPackage"},
    {ZELResultCode::UnableToEmbedComponents, "UnableToEmbedComponents"},
    {ZELResultCode::ErrorInAddingToPath, "ErrorInAddingToPath"},
    {ZELResultCode::UninstallationError, "UninstallationError"},
    {ZELResultCode::ComponentNotPresentInCatalog, "ComponentNotPresentInCatalog"},
    {ZELResultCode::UnableToBuildInstaller, "UnableToBuildInstaller"},
    {ZELResultCode::Error, "Error"},
    {ZELResultCode::Exception, "Exception"},
    {ZELResultCode::NoConnection, "NoConnection"},
    {ZELResultCode::LoginFail, "LoginFail"},
    {ZELResultCode::DownloadError, "DownloadError"},
    {ZELResultCode::CatalogError, "CatalogError"},
    {ZELResultCode::CatalogReadError, "CatalogReadError"},
    {ZELResultCode::NotInstalled, "NotInstalled"},
    {ZELResultCode::AlreadyInstalled, "AlreadyInstalled"},
    {ZELResultCode::NewVersionAvailable, "NewVersionAvailable"},
    {ZELResultCode::Unknown, "Unknown"},
    {ZELResultCode::ServiceUnavailable, "ServiceUnavailable"},
    {ZELResultCode::NotImplemented, "NotImplemented"},
    {ZELResultCode::InvalidSyntax, "InvalidSyntax"},
    {ZELResultCode::ConfigUpdateError, "ConfigUpdateError"},
    {ZELResultCode::PublishError, "PublishError"},
    {ZELResultCode::ConversionError, "ConversionError"},
    {ZELResultCode::PromoteError, "PromoteError"},
    {ZELResultCode::UploadError, "UploadError"},
    {ZELResultCode::SetLockStateFailed, "SetLockStateFailed"},
    {ZELResultCode::ZELinLockState, "ZELinLockState"},
};

const std::string VORPAK3_IPC_Login_Msg = "login";
const std::string VORPAK3_IPC_Logout_Msg = "logout";
const std::int16_t LogFilesTobeDeleted = 100;
