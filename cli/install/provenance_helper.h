// ProvenanceHelper: the provenance-verify command. The version 3 installer
// tool checks a file against an identifier; this program reads neither.
//
//   return ProvenanceHelper::VerifyProvenance("id", "/opt/tool/bin/run");
#pragma once

#include <string>

class ProvenanceHelper {
 public:
  // 1 when no installer tool is installed or the tool rejects the file
  // ("Unable to verify Provenance"), 0 when it verified it. An empty
  // identifier is left out of the tool's arguments.
  static int VerifyProvenance(std::string id, std::string filePath);
};
