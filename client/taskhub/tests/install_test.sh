#!/usr/bin/env bash
# The install as an administrator makes it: under umask 077, into prefixes
# given only at install time (none of them the configured one), and through
# DESTDIR. Every folder and file must be readable (and the programs and
# libraries runnable) by the service's user and every desktop user, and the
# unit must name the program where that install put it.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

umask 077
# Modes that are neither 0755 (folders, programs, libraries) nor 0644.
check_modes() {
  local root=$1 bad
  bad=$(find "$root" \( \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \) \) -printf '%m %p\n')
  [ -z "$bad" ] || fail "modes under $root: $(head -5 <<<"$bad")"
  for f in lib/orvo/bin/taskhub lib/orvo/bin/softcsp bin/deskstart; do
    [ "$(stat -c %a "$root/$f")" = 755 ] || fail "$f is $(stat -c %a "$root/$f")"
  done
}
exec_start() { sed -n 's/^ExecStart=//p' "$1/lib/systemd/system/taskhub.service"; }

configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
for prefix in "$work/one" "$work/two"; do
  [ "$prefix" != "$configured" ] || fail "the test's prefix is the configured one"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install into $prefix"; }
  check_modes "$prefix"
  [ "$(exec_start "$prefix")" = "$prefix/lib/orvo/bin/taskhub" ] ||
    fail "the unit in $prefix starts $(exec_start "$prefix")"
  [ -x "$(exec_start "$prefix")" ] || fail "the unit's program is not installed"
done

# A package's staging folder: the unit names the final place.
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/orvo >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "install with DESTDIR"; }
check_modes "$work/stage/opt/orvo"
# The staging folders above the prefix are the package's: made under the
# same umask, they are opened to every user as well.
[ "$(stat -c %a "$work/stage/opt")" = 755 ] || fail "the staged /opt is $(stat -c %a "$work/stage/opt")"
[ "$(stat -c %a "$work/stage")" = 700 ] || fail "DESTDIR itself was changed to $(stat -c %a "$work/stage")"
[ "$(exec_start "$work/stage/opt/orvo")" = /opt/orvo/lib/orvo/bin/taskhub ] ||
  fail "the staged unit starts $(exec_start "$work/stage/opt/orvo")"
echo "installed under umask 077 into two prefixes and a staging folder"
