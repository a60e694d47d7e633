#!/usr/bin/env bash
# Previews a three-page print form with page numbers and two signature stamps.
# Print goes through Qt's print dialog to a CUPS queue (printer-driver-cups-pdf
# gives a "PDF" queue); save asks for a file and writes the PDF. Without a
# display it runs under xvfb-run.
#   scripts/report-demo.sh [build/release]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
demo="$build/bin/report_demo"
[ -x "$demo" ] || demo="$(find "$build" -name report_demo -type f -perm -u+x | head -n1)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$demo" "${@:2}"
fi
exec "$demo" "${@:2}"
