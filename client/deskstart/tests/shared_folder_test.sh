#!/usr/bin/env bash
# The README's lines that share the all-users folder with the desktop's
# users, run as they stand in a folder of the test's own (the machine's
# folder, users and groups replaced by the test's), once after the
# service's first start (server/ is there, with its files) and once before
# it: the shared folders get the group's default ACL, the service's work
# folder server/ and what it holds never do.
#
#   shared_folder_test.sh SOURCE_ROOT
set -euo pipefail
source_root=$1
readme=$source_root/client/deskstart/README.md
command -v setfacl >/dev/null || { echo "no setfacl: skipped"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
setfacl -m "u:$(id -un):rwx" "$tmp" 2>/dev/null || { echo "no ACLs in $tmp: skipped"; exit 77; }
setfacl -b "$tmp"

user=$(id -un) group=$(id -gn)
# The first block after "## The all-users folder", as a script.
awk '/^## The all-users folder/ { found = 1; next }
     found && /^    / { inside = 1; print substr($0, 5); next }
     found && inside { exit }' "$readme" |
  grep -v 'apt-get install\|groupadd\|usermod' |
  sed -e 's/^sudo //' -e "s|/var/lib/Tarvik|$tmp/Tarvik|g" -e "s|-o taskhub|-o $user|g" \
      -e "s|-g taskhub|-g $group|g" -e "s|-g orvo-client|-g $group|g" -e "s|g:orvo-client:|g:$group:|g" \
      -e "s|/usr/share/orvo-client/app.json|$source_root/client/deskstart/app.json|g" >"$tmp/share.sh"
grep -q setfacl "$tmp/share.sh" || fail "no setfacl line in the README"

all=$tmp/Tarvik/orvo_client_2
# A named entry for the group, or any default entry: what the lines give to
# the shared folders only.
shared() { getfacl -cp "$1" 2>/dev/null | grep -q "^default:group:$group:rwx"; }
reached() { getfacl -cp "$1" 2>/dev/null | grep -qE "^(default:|group:$group:)"; }

for order in after before; do
  rm -rf "$tmp/Tarvik"
  if [ $order = after ]; then
    # What the service's first start made.
    mkdir -p "$all/server/storage" && chmod 0700 "$all/server"
    (umask 077 && echo '{}' >"$all/server/global_settings.json")
  fi
  (umask 022 && bash -e "$tmp/share.sh") || fail "the README's lines ($order the first start)"
  # The service writes its files (a settings file with mode 0666 less its umask 0077).
  python3 -c 'import os, sys; os.umask(0o077); os.close(os.open(sys.argv[1], os.O_CREAT | os.O_WRONLY, 0o666))' \
    "$all/server/later.json"
  mkdir -p "$all/server/storage/person"
  for path in "$all/server" "$all/server/global_settings.json" "$all/server/later.json" "$all/server/storage/person"; do
    [ -e "$path" ] || continue
    reached "$path" && fail "$order the first start, the ACL reaches $path: $(getfacl -cp "$path" | tr '\n' ' ')"
  done
  [ "$(stat -c %a "$all/server")" = 700 ] || fail "server/ is $(stat -c %a "$all/server")"
  for path in "$all/workflows_config" "$all/extensions"; do
    shared "$path" || fail "$order the first start, $path has no default ACL for the group"
  done
  # A member's new file in a shared folder is the group's to change.
  (umask 022 && mkdir "$all/workflows_config/workflows" && echo x >"$all/workflows_config/workflows/a.xml")
  getfacl -cp "$all/workflows_config/workflows/a.xml" | grep -q "^group:$group:rw" ||
    fail "a new file of the shared folder: $(getfacl -cp "$all/workflows_config/workflows/a.xml" | tr '\n' ' ')"
  [ "$(stat -c %a "$all/app.json")" = 664 ] || fail "app.json is $(stat -c %a "$all/app.json")"
done
echo "the shared folders are the group's, server/ the service's alone, before and after the first start"
