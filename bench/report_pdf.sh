#!/usr/bin/env bash
# HTML to PDF through HtmlReport beside wkhtmltopdf (A4, same margins, page
# numbers in the footer): a 4,000-row table (109 pages) and ~100 pages of
# paragraphs, each with the two signature stamps. Both sides run as whole
# commands, taking turns, RUNS times each. Their PDFs are read back with
# pdftotext first and must hold the same rows (or paragraphs) in the same
# order and both stamps; then each side's median wall time and peak resident
# size, and the ratios ours / peer.
# Run by hand after a build with -DORVO_BUILD_BENCH=ON:
#   bench/report_pdf.sh [build/release] [runs]      (KINDS="table" for one)
set -euo pipefail
build="${1:-build/release}"
runs="${2:-5}"
bin="$build/bin/bench_report_pdf"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
command -v wkhtmltopdf >/dev/null || { echo "report_pdf.sh: wkhtmltopdf is missing" >&2; exit 1; }
command -v pdftotext >/dev/null || { echo "report_pdf.sh: pdftotext (poppler-utils) is missing" >&2; exit 1; }

# What a report of the kind shows. For the table: the names of its rows in
# order, then every word it holds, sorted (a row that the peer splits over two
# pages keeps its words), less the page numbers. For the paragraphs: their
# numbers in order (the line that a page break moves to the next page also
# stays, clipped, in the page before, so it is read twice), and the stamps.
content() {
  local kind="$1" pdf="$2" words
  words=$(pdftotext "$pdf" - | tr -s ' \n\f' '\n\n\n' | awk 'prev == "Стр." && /^[0-9]+$/ {prev = ""; next}
           {if (prev != "" && prev != "Стр.") print prev; prev = $0} END {if (prev != "Стр.") print prev}')
  if [ "$kind" = table ]; then
    grep -E '^Иванов-[0-9]+$' <<<"$words" || true
    echo "--"
    sort <<<"$words"
  else
    grep -E '^[0-9]+\.$' <<<"$words" | uniq || true
    echo "--"
    grep -E 'ПОДПИСЬЮ|Сертификат|Владелец|Действителен' <<<"$words" | sort || true
  fi
}

# Runs a command; prints its wall time in ms and its peak resident size in KiB.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(tail -1 "$work/rss")"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for kind in ${KINDS:-table text}; do
  ours=("$bin" "$kind" "$work/$kind.pdf")
  "$bin" "$kind" "$work/$kind.html" --html 2>/dev/null
  peer=(wkhtmltopdf -q -s A4 -T 15mm -B 15mm -L 20mm -R 20mm --footer-center "Стр. [page]"
        "$work/$kind.html" "$work/$kind-peer.pdf")
  "${ours[@]}" 2>/dev/null
  "${peer[@]}" 2>/dev/null
  content "$kind" "$work/$kind.pdf" >"$work/ours.txt"
  content "$kind" "$work/$kind-peer.pdf" >"$work/peer.txt"
  expected=$([ "$kind" = table ] && echo 4000 || echo 2400)
  if ! cmp -s "$work/ours.txt" "$work/peer.txt" || [ "$(sed '/^--$/q' "$work/ours.txt" | grep -vc '^--$')" -ne "$expected" ] ||
     [ "$(grep -cx 'ПОДПИСЬЮ' "$work/ours.txt")" -ne 2 ]; then
    echo "== $kind: the two PDFs do not show the same content" >&2
    diff "$work/ours.txt" "$work/peer.txt" | head -20 >&2
    exit 1
  fi
  : >"$work/ours.runs"
  : >"$work/peer.runs"
  for _ in $(seq "$runs"); do
    measure "${ours[@]}" >>"$work/ours.runs"
    measure "${peer[@]}" >>"$work/peer.runs"
  done
  ours_ms=$(cut -d' ' -f1 "$work/ours.runs" | median)
  peer_ms=$(cut -d' ' -f1 "$work/peer.runs" | median)
  ours_kb=$(cut -d' ' -f2 "$work/ours.runs" | median)
  peer_kb=$(cut -d' ' -f2 "$work/peer.runs" | median)
  echo "== $kind: $expected rows of content alike in both, $(pdfinfo "$work/$kind.pdf" | awk '/^Pages/ {print $2}') pages ours," \
       "$(pdfinfo "$work/$kind-peer.pdf" | awk '/^Pages/ {print $2}') the peer's; $runs runs each, medians"
  echo "   HtmlReport   $ours_ms ms  $((ours_kb / 1024)) MiB peak   (runs: $(cut -d' ' -f1 "$work/ours.runs" | tr '\n' ' '))"
  echo "   wkhtmltopdf  $peer_ms ms  $((peer_kb / 1024)) MiB peak   (runs: $(cut -d' ' -f1 "$work/peer.runs" | tr '\n' ' '))"
  awk -v a="$ours_ms" -v b="$peer_ms" -v c="$ours_kb" -v d="$peer_kb" \
    'BEGIN {printf "   ratio: time %.2f, peak memory %.2f\n", a / b, c / d}'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
