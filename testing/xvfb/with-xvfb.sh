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

# await PID FILE LOG WHAT: waits up to 20 s until FILE is written, failing
# with LOG when PID ends first.
await_start() {
  for _ in $(seq 1 400); do
    [ -s "$2" ] && return 0
    kill -0 "$1" 2>/dev/null || { cat "$3" >&2; echo "with-xvfb: $4 did not start" >&2; exit 1; }
    sleep 0.05
  done
  cat "$3" >&2
  echo "with-xvfb: $4 did not start in time" >&2
  exit 1
}

Xvfb -displayfd 3 -nolisten tcp "${server_args[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
await_start "$xvfb_pid" "$work/display" "$work/xvfb.log" Xvfb
DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY
unset XAUTHORITY

if [ "$with_wm" = 1 ]; then
  # Openbox runs its start-up command once it manages the screen.
  openbox --sm-disable --config-file /dev/null --startup "sh -c 'echo up > $work/wm-ready'" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  await_start "$wm_pid" "$work/wm-ready" "$work/wm.log" openbox
fi

"$@" <&0 &
command_pid=$!
set +e
wait "$command_pid"
status=$?
set -e
command_pid=""
exit "$status"
