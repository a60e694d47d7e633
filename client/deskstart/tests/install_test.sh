#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree on
# its own: every plug-in by its URI with its qmldir, the libraries found
# through RPATHs inside the prefix, a QML probe that imports every installed
# module through the installed import folder, and the installed deskstart
# under Xvfb taking its plug-ins from there up to its sign-in dialog.
#
#   install_test.sh <build dir> <QML test runner>
set -euo pipefail
build="$1"
qmltestrunner="$2"
with_xvfb="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/testing/xvfb/with-xvfb.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
# Nothing of the build is reachable from the installed tree.
mv "$prefix" "$work/moved"
prefix="$work/moved"

qml="$prefix/lib/orvo-client/qml"
for f in bin/deskstart lib/orvo/bin/taskhub lib/orvo/bin/softcsp lib/systemd/system/taskhub.service \
         share/applications/orvo-client.desktop share/icons/hicolor/48x48/apps/orvo-client.png \
         share/orvo-client/app.json; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
# The default configuration names the brand and the product of the sign-in window.
/usr/bin/python3 - "$prefix/share/orvo-client/app.json" <<'PY' || fail "share/orvo-client/app.json lacks the names"
import json, sys
config = json.load(open(sys.argv[1], encoding="utf-8"))
assert all(isinstance(config.get(k), str) and config[k] for k in ("brandName", "productName", "productFullName"))
PY
grep -q "^ExecStart=/.*/orvo/bin/taskhub$" "$prefix/lib/systemd/system/taskhub.service" \
  || fail "the unit does not name the installed program"
# A launcher need not have the prefix on its PATH: the desktop file names the
# program where it was installed (quoted: the prefix has a blank).
grep -qxF "Exec=\"$work/prefix with space/bin/deskstart\"" "$prefix/share/applications/orvo-client.desktop" \
  || fail "the desktop file starts $(grep '^Exec=' "$prefix/share/applications/orvo-client.desktop")"

# Every plug-in of the build is installed under its URI, and nothing else.
built="$(cd "$build/qml" && find Tarvik -name qmldir | sort)"
installed="$(cd "$qml" && find Tarvik -name qmldir | sort)"
[ -n "$built" ] && [ "$built" = "$installed" ] || fail "plug-ins: built [$built], installed [$installed]"

# Every installed program file loads from the prefix only.
unset LD_LIBRARY_PATH
while IFS= read -r -d '' file; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  deps="$(ldd "$file")"
  if grep -q "not found" <<<"$deps"; then fail "$file: $(grep 'not found' <<<"$deps")"; fi
  if grep -qF "$build" <<<"$deps"; then fail "$file loads from the build tree"; fi
  if readelf -d "$file" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then fail "$file has the build's RPATH"; fi
done < <(find "$prefix" -type f \( -name '*.so*' -o -perm -u+x \) -print0)

# A probe that imports every installed module, by the installed import folder only.
probe="$work/probe/tst_installed.qml"
mkdir -p "$work/probe"
{
  echo "import QtQuick 2.7"
  echo "import QtTest 1.2"
  while IFS= read -r dir; do
    uri="$(sed -n 's/^module //p' "$qml/$dir")"
    echo "import $uri 1.0"
  done <<<"$installed"
  echo 'TestCase { name: "Installed"; function test_imported() { verify(true) } }'
} >"$probe"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state"
export XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" APPDATA="$work/home/appdata"
export PROGRAMDATA="$work/programdata" XDG_RUNTIME_DIR="$work/runtime" QT_QUICK_BACKEND=software
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QML2_IMPORT_PATH QML_IMPORT_PATH QT_QPA_PLATFORM
if ! "$with_xvfb" "$qmltestrunner" -import "$qml" -input "$work/probe" >"$work/probe.log" 2>&1; then
  cat "$work/probe.log" >&2
  fail "the installed modules do not import"
fi
grep -qE "^PASS +: ([a-z_]+::)?Installed::test_imported\(\)" "$work/probe.log" || { cat "$work/probe.log" >&2; fail "no probe ran"; }

# The installed program adds the installed import folder and no other.
set +e
QML_IMPORT_TRACE=1 timeout 20 "$with_xvfb" "$prefix/bin/deskstart" >"$work/deskstart.log" 2>&1
rc=$?
set -e
logs="$(cat "$work/deskstart.log"; find "$PROGRAMDATA" -type f -exec cat {} + 2>/dev/null)"
grep -qF "addImportPath: \"$qml\"" <<<"$logs" || { echo "$logs" >&2; fail "deskstart did not take $qml"; }
if grep "addImportPath" <<<"$logs" | grep -qF "$build"; then fail "deskstart took an import folder of the build"; fi
if [ -d "$qml/Tarvik/Nuvex/Orvo/Client" ]; then
  # With the client module the program runs until it is closed.
  [ "$rc" -ne 255 ] || { echo "$logs" >&2; fail "deskstart did not find the installed client module"; }
  # Its start went on to the sign-in dialog (loaded once the update check
  # is over, whether taskhub runs or not).
  grep -qF "QQmlImports(qrc:/tarvik.nuvex.orvo.client/qml/AuthDialog.qml)" <<<"$logs" \
    || { echo "$logs" >&2; fail "deskstart did not reach the sign-in dialog"; }
else
  [ "$rc" -eq 255 ] || { echo "$logs" >&2; fail "deskstart without the client module exited $rc, not 255"; }
  grep -q "Tarvik.Nuvex.Orvo.Client" <<<"$logs" || fail "deskstart did not name the missing client module"
fi
echo "installed tree at a moved prefix: $(wc -l <<<"$installed") plug-ins, deskstart exit $rc"
