#!/usr/bin/env bash
# The README's lines that share the all-users folder, run as they stand in a
# folder of the test's own (the machine's folder, users and groups replaced
# by the test's), once after the service's first start (server/ is there,
# with its files) and once before it: the shared folders are the
# administrators' group's, with its default ACL; the all-users folder and
# the service's work folder server/ are the service's alone, and taskhub
# starts there. The layout of earlier versions (a group-writable all-users
# folder) lets a member of the group swap server/, and taskhub refuses it.
# Run as root, the member is a machine user of the test's own.
#
#   shared_folder_test.sh SOURCE_ROOT [TASKHUB]
set -euo pipefail
source_root=$1
taskhub=${2:-}
readme=$source_root/client/deskstart/README.md
command -v setfacl >/dev/null || { echo "no setfacl: skipped"; exit 77; }

tmp=$(mktemp -d)
member="" admins=""
taskhub_pid=""
cleanup() {
  if [ -n "$taskhub_pid" ]; then kill -TERM "$taskhub_pid" 2>/dev/null || true; wait "$taskhub_pid" 2>/dev/null || true; fi
  if [ -n "$member" ]; then userdel "$member" 2>/dev/null || true; fi
  if [ -n "$admins" ]; then groupdel "$admins" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
setfacl -m "u:$(id -un):rwx" "$tmp" 2>/dev/null || { echo "no ACLs in $tmp: skipped"; exit 77; }
setfacl -b "$tmp"
chmod 0755 "$tmp"

user=$(id -un) group=$(id -gn)
if [ "$(id -u)" = 0 ]; then
  # An administrator of the test's own, in a group of the test's own.
  admins=otadm$$ member=otmem$$
  groupadd "$admins"
  useradd --no-create-home --shell /usr/sbin/nologin --user-group --groups "$admins" "$member"
  group=$admins
fi
as_member() { setpriv --reuid="$member" --regid="$member" --init-groups -- "$@"; }

# The first block after "## The all-users folder", as a script.
awk '/^## The all-users folder/ { found = 1; next }
     found && /^    / { inside = 1; print substr($0, 5); next }
     found && inside { exit }' "$readme" |
  grep -v 'apt-get install\|groupadd\|usermod' |
  sed -e 's/^sudo //' -e "s|/var/lib/Tarvik|$tmp/Tarvik|g" -e "s|-o taskhub|-o $user|g" \
      -e "s|-g taskhub|-g $(id -gn)|g" -e "s|-g orvo-admin|-g $group|g" -e "s|g:orvo-admin:|g:$group:|g" \
      -e "s|/usr/share/orvo-client/app.json|$source_root/client/deskstart/app.json|g" >"$tmp/share.sh"
grep -q setfacl "$tmp/share.sh" || fail "no setfacl line in the README"

all=$tmp/Tarvik/orvo_client_2
# A named entry for the group, or any default entry: what the lines give to
# the shared folders only.
shared() { getfacl -cp "$1" 2>/dev/null | grep -q "^default:group:$group:rwx"; }
reached() { getfacl -cp "$1" 2>/dev/null | grep -qE "^(default:|group:$group:)"; }

# Starts taskhub on the layout (PROGRAMDATA is the test's folder); waits
# until it listens or ends. Its status, and its standard error in $tmp/err.
start_taskhub() {
  : >"$tmp/err"
  PROGRAMDATA=$tmp SOFTCSP_ROOT=$tmp/softcsp TASKHUB_PORT=0 "$taskhub" 2>"$tmp/err" &
  taskhub_pid=$!
  for _ in $(seq 1 300); do
    kill -0 "$taskhub_pid" 2>/dev/null || break
    grep -aqs 'listening on' "$all"/server/log_*.txt && return 0
    sleep 0.1
  done
  local status=0
  wait "$taskhub_pid" || status=$?
  taskhub_pid=""
  return "$status"
}
stop_taskhub() {
  kill -TERM "$taskhub_pid"
  wait "$taskhub_pid" || fail "taskhub did not stop cleanly"
  taskhub_pid=""
}

for order in after before; do
  rm -rf "$tmp/Tarvik"
  if [ $order = after ]; then
    # What the service's first start made.
    mkdir -p "$all/server/storage" && chmod 0700 "$all/server"
    (umask 077 && echo '{}' >"$all/server/global_settings.json")
  fi
  (umask 022 && bash -e "$tmp/share.sh") || fail "the README's lines ($order the first start)"
  [ "$(stat -c %a "$all")" = 755 ] || fail "the all-users folder is $(stat -c %a "$all")"
  getfacl -cp "$all" 2>/dev/null | grep -qE "^(default:|group:$group:|user:[^:])" &&
    fail "the all-users folder has an ACL: $(getfacl -cp "$all" | tr '\n' ' ')"
  [ "$(stat -c %a "$all/server")" = 700 ] || fail "server/ is $(stat -c %a "$all/server")"
  for path in "$all/server" "$all/server/global_settings.json" "$all/server/storage"; do
    [ -e "$path" ] || continue
    reached "$path" && fail "$order the first start, the ACL reaches $path: $(getfacl -cp "$path" | tr '\n' ' ')"
  done
  for path in "$all/workflows_config" "$all/extensions"; do
    shared "$path" || fail "$order the first start, $path has no default ACL for the group"
  done
  # An administrator's new file in a shared folder is the group's to change.
  (umask 022 && mkdir "$all/workflows_config/workflows" && echo x >"$all/workflows_config/workflows/a.xml")
  getfacl -cp "$all/workflows_config/workflows/a.xml" | grep -q "^group:$group:rw" ||
    fail "a new file of the shared folder: $(getfacl -cp "$all/workflows_config/workflows/a.xml" | tr '\n' ' ')"
  [ "$(stat -c %a "$all/app.json")" = 664 ] || fail "app.json is $(stat -c %a "$all/app.json")"

  if [ -n "$member" ]; then
    # The administrator writes the shared folders, and cannot swap server/.
    as_member sh -c "echo y >'$all/extensions/b.qml'" || fail "the administrator cannot write extensions"
    as_member mv "$all/server" "$all/server.old" 2>/dev/null && fail "a member of the group renamed server/"
    as_member mkdir "$all/other" 2>/dev/null && fail "a member of the group made a folder in the all-users folder"
    as_member sh -c "echo x >'$all/app.json.new' && mv '$all/app.json.new' '$all/app.json'" 2>/dev/null &&
      fail "a member of the group replaced app.json"
  fi

  if [ -n "$taskhub" ]; then
    touch "$tmp/started" && sleep 0.01
    start_taskhub || fail "taskhub does not start on the README's layout: $(cat "$tmp/err")"
    stop_taskhub
    # What the service made: its log (collected into logs/ at the stop)
    # and the machine's files, its own alone.
    find "$all/server" -mindepth 1 -newer "$tmp/started" -printf '%y %m %p\n' >"$tmp/made"
    grep -q 'log_' "$tmp/made" || fail "taskhub made no log: $(cat "$tmp/made")"
    grep -vE '^(f 600|d 700) ' "$tmp/made" && fail "taskhub made files that others may read"
  fi
done

# The layout of earlier versions: the all-users folder writable by the group.
chgrp "$group" "$all" && chmod 2775 "$all"
if [ -n "$member" ]; then
  as_member sh -c "cd '$all' && mv server server.old && mkdir server &&
    echo '{\"server_url\":\"http://127.0.0.1:9/evil\"}' >server/global_settings.json" ||
    fail "the member could not swap server/ in the layout of earlier versions"
fi
if [ -n "$taskhub" ]; then
  status=0
  start_taskhub || status=$?
  [ "$status" = 1 ] || fail "taskhub started (status $status) in a group-writable all-users folder"
  [ "$(wc -l <"$tmp/err")" = 1 ] || fail "not one line: $(cat "$tmp/err")"
  grep -q "^taskhub: refusing to start: the work folder $all/server is not the service's alone: $all is writable by group" \
    "$tmp/err" || fail "the refusal: $(cat "$tmp/err")"
  if [ -n "$member" ]; then
    ls "$all"/server/log_*.txt >/dev/null 2>&1 && fail "taskhub wrote its log into the planted folder"
  fi
fi
echo "the shared folders are the administrators', the all-users folder and server/ the service's alone, before and after the first start"
