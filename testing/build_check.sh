#!/bin/bash
# Configures a fresh build of the project with other switches and checks
# what it would build (ninja -n: nothing is built):
#   shipped_only   -DBUILD_TESTING=OFF: links vorpak-cli and gorlog.node and
#                  nothing else, and looks for neither GoogleTest, nor node,
#                  nor the benchmark library (each absent from the cache);
#   without_addon  also -DVORPAK_ADDON=OFF: links vorpak-cli alone and looks
#                  for no Node.js header;
#   as_subproject  inside another project (add_subdirectory): its tests run
#                  in this project's folders, and what it generates lands in
#                  its own build folder.
#   build_check.sh <check> <source folder> <work folder> <cmake options...>
# Environment: CMAKE, CTEST, NINJA.
set -euo pipefail
check=$1 source=$2 work=$3
shift 3
fail() {
  echo "build_check $check: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
build=$work/build
# The programs and modules a build of everything by default would link.
linked() {
  "$NINJA" -C "$build" -n all | sed -n 's/.*Linking CXX \(executable\|shared module\|shared library\) //p' | sort
}
# Cache entries whose names match.
cached() {
  grep -E "^($1)[:=]" "$build/CMakeCache.txt" || true
}

case $check in
  shipped_only | without_addon)
    options=(-DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
    expected="cli/app/vorpak-cli
gorlog/node/gorlog.node"
    unwanted='NODE_EXECUTABLE|NPM_EXECUTABLE|GTest_DIR|GTEST_[A-Z_]*|benchmark_DIR|VORPAK_NINJA'
    if [ "$check" = without_addon ]; then
      options+=(-DVORPAK_ADDON=OFF)
      expected=cli/app/vorpak-cli
      # Nor anything only gorlog needs.
      unwanted+='|NODE_API_INCLUDE_DIR|FIND_PACKAGE_MESSAGE_DETAILS_Python3|UUID_FOUND'
    fi
    "$CMAKE" -S "$source" -B "$build" "$@" "${options[@]}" >"$work/configure.log" 2>&1 ||
      fail "configure failed: $(tail -20 "$work/configure.log")"
    [ "$(linked)" = "$expected" ] || fail "a build of everything links:
$(linked)"
    [ -z "$(cached "$unwanted")" ] || fail "the configure looked for what this build does not need: $(cached "$unwanted")"
    ;;
  as_subproject)
    mkdir -p "$work/parent"
    cat >"$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES C CXX)
enable_testing()
add_subdirectory("$source" vorpak)
CMAKE
    "$CMAKE" -S "$work/parent" -B "$build" "$@" >"$work/configure.log" 2>&1 ||
      fail "configure failed: $(tail -20 "$work/configure.log")"
    linked | grep -qx 'vorpak/cli/app/vorpak-cli' || fail "no vorpak/cli/app/vorpak-cli among: $(linked)"
    [ -f "$build/vorpak/generated/vorpak/deployment_settings.h" ] || fail "the generated header is not in vorpak/"
    "$CTEST" --test-dir "$build" --show-only=json-v1 >"$work/tests.json"
    # Every test that names a working folder names one of this project's
    # (the addon's tests read their files relative to the source folder).
    python3 - "$work/tests.json" "$source" "$build/vorpak" <<'PYTHON'
import json, os, sys
tests = json.load(open(sys.argv[1]))["tests"]
source, build = sys.argv[2], sys.argv[3]
folders = {}
for test in tests:
    for prop in test.get("properties", []):
        if prop["name"] == "WORKING_DIRECTORY":
            folders[test["name"]] = prop["value"]
if folders.get("gorlog_node_api") != source:
    sys.exit(f"gorlog_node_api runs in {folders.get('gorlog_node_api')}, not {source}")
for name, folder in folders.items():
    if not any(os.path.commonpath([folder, top]) == top for top in (source, build)):
        sys.exit(f"{name} runs in {folder}, outside this project's folders")
PYTHON
    ;;
  *)
    fail "unknown check"
    ;;
esac
echo "build_check $check: passed"
