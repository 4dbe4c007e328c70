#!/bin/bash
# Installs the build as an administrator would, into a staging folder, and
# uses what was installed as its users would:
#   - cmake --install with DESTDIR, --prefix /usr/local and --strip, under a
#     umask that leaves the group write bit (002): exactly the files listed
#     below, programs 0755, other files 0644, folders 0755; no RPATH in the
#     binaries;
#   - the installed vorpak-cli --help, inside the end-to-end sandbox (as root;
#     skipped otherwise, exit status 77);
#   - npm pack of the installed gorlog package and of the build's package
#     folder: the package's files and nothing else (no object or CMake file);
#   - two applications in folders of their own, one adding the installed
#     package folder and one its tarball (npm install), each loading it with
#     require('gorlog') and with import, logging a record with the installed
#     example configuration.
#   install_check.sh <source folder> <build folder> <work folder> <bindir> <docdir>
# Environment: CMAKE; for the addon (built when set) NODE, NPM and
# GORLOG_PACKAGE_DIR (the package folder below the prefix).
set -euo pipefail
source=$1 build=$2 work=$3 bindir=$4 docdir=$5
prefix=/usr/local
fail() {
  echo "install_check: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
(umask 002 && DESTDIR=$stage "$CMAKE" --install "$build" --prefix "$prefix" --strip) >"$work/install.log"

# What was installed, with its modes.
expected="755 ${prefix#/}/$bindir/vorpak-cli
644 ${prefix#/}/$docdir/README.md"
package_files="README.md gorlog.node index.d.mts index.d.ts index.js index.mjs package.json"
if [ -n "${GORLOG_PACKAGE_DIR:-}" ]; then
  expected+="
644 ${prefix#/}/$docdir/examples/config/quickstart.config"
  for file in $package_files; do
    expected+="
644 ${prefix#/}/$GORLOG_PACKAGE_DIR/$file"
  done
fi
installed=$(cd "$stage" && find . -type f -printf '%m %P\n' | sort)
if [ "$installed" != "$(sort <<<"$expected")" ]; then
  fail "installed files differ from the expected ones:
$(diff <(sort <<<"$expected") <(echo "$installed"))"
fi
other=$(cd "$stage" && find . \( -type d -a ! -perm 755 \) -o \( ! -type d -a ! -type f \) | sort)
[ -z "$other" ] || fail "folders not 0755, or other kinds of files: $other"
for binary in "$stage$prefix/$bindir/vorpak-cli" ${GORLOG_PACKAGE_DIR:+"$stage$prefix/$GORLOG_PACKAGE_DIR/gorlog.node"}; do
  if readelf -d "$binary" | grep -E '\((RPATH|RUNPATH)\)'; then
    fail "$binary has a run-time search path"
  fi
done

skipped=
# The installed program, where it cannot touch the machine's folders.
if [ "$(id -u)" = 0 ] && unshare -m -n true 2>/dev/null; then
  root=$work/sandbox
  mkdir -p "$root/tmp" "$root/var/lib/tarv" "$root/var/tmp/tarv"
  chmod 1777 "$root/tmp"
  SANDBOX_KEEP_SOURCE=$source SANDBOX_KEEP_BUILD=$build \
    unshare -m -n -- "$source/cli/testing/sandbox_init.sh" "$root" "$stage$prefix/$bindir/vorpak-cli" --help \
    >"$work/help.out" || fail "the installed vorpak-cli --help failed: $(cat "$work/help.out")"
  grep -q -- '--install' "$work/help.out" || fail "the installed vorpak-cli --help printed: $(cat "$work/help.out")"
  [ -n "$(ls "$root/var/tmp/tarv/vorpakcli/logs")" ] || fail "the installed vorpak-cli wrote no log in the sandbox"
else
  skipped="the installed vorpak-cli --help: the sandbox needs root"
fi

if [ -n "${GORLOG_PACKAGE_DIR:-}" ]; then
  package=$stage$prefix/$GORLOG_PACKAGE_DIR
  # npm, offline and with a cache of this check's own.
  export npm_config_cache=$work/npm-cache npm_config_offline=true npm_config_audit=false \
    npm_config_fund=false npm_config_update_notifier=false npm_config_loglevel=error
  expected_packed=$(for file in $package_files; do echo "package/$file"; done | sort)
  for from in installed build; do
    if [ "$from" = installed ]; then folder=$package; else folder=$build/gorlog/node; fi
    mkdir "$work/packed-$from"
    (cd "$work/packed-$from" && "$NPM" pack "$folder" >/dev/null)
    packed=$(tar -tzf "$work/packed-$from"/gorlog-*.tgz | sort)
    [ "$packed" = "$expected_packed" ] || fail "npm pack of $folder holds:
$packed"
  done
  tarball=$(echo "$work"/packed-installed/gorlog-*.tgz)

  config=$stage$prefix/$docdir/examples/config
  for app in folder tarball; do
    dir=$work/app-$app
    mkdir -p "$dir"
    cp "$source/testing/app/package.json" "$source/testing/app/require.cjs" "$source/testing/app/import.mjs" "$dir/"
    if [ "$app" = folder ]; then from=$package; else from=$tarball; fi
    (cd "$dir" && "$NPM" install "$from" >"$work/npm-install-$app.log")
    for program in require.cjs import.mjs; do
      logs=$work/logs/$app-$program
      (cd "$dir" && "$NODE" "$program" "$logs" "$config") || fail "$program of the application that installed the $app failed"
      grep -rqF "logged by $program" "$logs" || fail "$program of the application that installed the $app logged nothing into $logs"
    done
  done
fi

if [ -n "$skipped" ]; then
  echo "install_check: skipped $skipped; everything else passed"
  exit 77
fi
echo "install_check: passed"
