#!/usr/bin/env bash
# Previews a three-page print form with page numbers and two signature stamps.
# Print goes through Qt's print dialog to a CUPS queue, save asks for a file
# and writes the PDF. When the machine's CUPS offers no queue (and this runs
# as root, which the cups-pdf backend needs), a cupsd of its own with a
# printer-driver-cups-pdf queue "orvo-pdf" serves the print button
# (testing/cups/cups-pdf-queue.sh); the printed PDF lands in ~/PDF. Without a
# display it runs under xvfb-run.
#   scripts/report-demo.sh [build/release] [--quit-after-show]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
demo="$build/bin/report_demo"
[ -x "$demo" ] || demo="$(find "$build" -name report_demo -type f -perm -u+x | head -n1)"

if ! lpstat -e 2>/dev/null | grep -q . && [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/cupsd ] &&
  [ -e /usr/lib/cups/backend/cups-pdf ]; then
  cups="$(mktemp -d)"
  trap '"$root/testing/cups/cups-pdf-queue.sh" stop "$cups"; rm -rf "$cups"' EXIT
  CUPS_SERVER="$("$root/testing/cups/cups-pdf-queue.sh" start "$cups")"
  export CUPS_SERVER
  echo "printing goes to the queue orvo-pdf of $CUPS_SERVER; its PDFs land in ~/PDF" >&2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a "$demo" "${@:2}"
else
  "$demo" "${@:2}"
fi
