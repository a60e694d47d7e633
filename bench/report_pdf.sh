#!/usr/bin/env bash
# HTML to PDF through HtmlReport beside wkhtmltopdf (A4, same margins, page
# numbers in the footer), on ~100 pages of paragraphs and a 4,000-row table.
# Run by hand after a build with -DORVO_BUILD_BENCH=ON:
#   bench/report_pdf.sh [build/release]
set -euo pipefail
build="${1:-build/release}"
bin="$build/bin/bench_report_pdf"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for kind in text table; do
  "$bin" "$kind" "$work/$kind.pdf"
  echo "== $kind: HtmlReport"
  /usr/bin/time -v "$bin" "$kind" "$work/$kind.pdf" 2>&1 | grep -E " ms$|Maximum resident|Elapsed"
  peer=()
  if command -v wkhtmltopdf >/dev/null; then
    "$bin" "$kind" "$work/$kind.html" --html
    peer=(wkhtmltopdf -q -s A4 -T 15mm -B 15mm -L 20mm -R 20mm --footer-center "Стр. [page]"
          "$work/$kind.html" "$work/$kind-peer.pdf")
    echo "== $kind: wkhtmltopdf"
    QT_QPA_PLATFORM=offscreen /usr/bin/time -v "${peer[@]}" 2>&1 | grep -E "Maximum resident|Elapsed"
  fi
  if command -v hyperfine >/dev/null; then
    if [ ${#peer[@]} -gt 0 ]; then
      QT_QPA_PLATFORM=offscreen hyperfine --warmup 1 "$bin $kind $work/$kind.pdf" "${peer[*]@Q}"
    else
      hyperfine --warmup 1 "$bin $kind $work/$kind.pdf"
    fi
  fi
done
