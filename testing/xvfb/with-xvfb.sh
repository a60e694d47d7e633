#!/usr/bin/env bash
# Runs a command on an X server of its own and returns its exit status.
#
#   with-xvfb.sh [-s "SERVER ARGS"] [-w] COMMAND [ARG...]
#
# xvfb-run -a picks its display by looking for a number whose lock file is
# free, so tests started side by side can be given the same one and one of
# them fails; Xvfb -displayfd takes a free display itself and tells which.
# SERVER ARGS replace the default screen "-screen 0 1280x1024x24". With -w a
# window manager (openbox) runs on the display before the command starts,
# so that windows get frames, placement and focus as on a desktop.
set -euo pipefail
server_args=(-screen 0 1280x1024x24)
with_wm=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    -s) read -r -a server_args <<<"$2"; shift 2 ;;
    -w) with_wm=1; shift ;;
    *) break ;;
  esac
done
[ "$#" -gt 0 ] || { echo "usage: $0 [-s \"SERVER ARGS\"] [-w] COMMAND [ARG...]" >&2; exit 2; }

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
command_pid=""
cleanup() {
  for pid in $command_pid $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped from outside (a time-out), the command and the server go too.
trap 'exit 143' TERM
trap 'exit 130' INT

Xvfb -displayfd 3 -nolisten tcp "${server_args[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "with-xvfb: Xvfb named no display" >&2; exit 1; }
DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY
unset XAUTHORITY

if [ "$with_wm" = 1 ]; then
  # Openbox runs its start-up command once it manages the screen.
  openbox --sm-disable --config-file /dev/null --startup "touch $work/wm-ready" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 400); do
    [ -e "$work/wm-ready" ] && break
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/wm.log" >&2; echo "with-xvfb: openbox did not start" >&2; exit 1; }
    sleep 0.05
  done
  [ -e "$work/wm-ready" ] || { cat "$work/wm.log" >&2; echo "with-xvfb: openbox did not start in time" >&2; exit 1; }
fi

"$@" <&0 &
command_pid=$!
set +e
wait "$command_pid"
status=$?
set -e
command_pid=""
exit "$status"
