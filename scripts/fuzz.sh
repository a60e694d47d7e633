#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer into build/fuzz and runs each for a budget.
#
#   scripts/fuzz.sh [seconds per target] [target...]
#
# 60 seconds and every target unless given. Each target starts from its seed
# corpus (fuzz/seeds/<target>) and its regression inputs, and grows a working
# corpus in build/fuzz/corpus/<target>. A crash, leak or undefined-behaviour
# report stops that target; its input is written to build/fuzz/findings/<target>
# and the script fails at the end. Mend the cause, then copy the input into
# fuzz/regressions/<target>/ so that the normal build's replay keeps it fixed.
# JOBS sets the parallel build jobs (3 unless given).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then targets=(zip der cms xml c14n mtom jwt httphead pbjson docjson docschema xmlact jsonact actionargs service_settings report_definition update_image); fi
dir="$root/build/fuzz"
jobs="${JOBS:-3}"

"$root/scripts/install-deps.sh"
need=()
for p in clang lld llvm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Every library the targets reach is instrumented for coverage and the
# sanitizers; the targets alone link libFuzzer.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -gline-tables-only"
# Known faults in headers of the libraries below us (see the file).
flags+=" -fsanitize-ignorelist=$root/fuzz/ubsan.ignorelist"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld -fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fuse-ld=lld -fsanitize=address,undefined" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DORVO_FUZZ=ON -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF
programs=()
for t in "${targets[@]}"; do programs+=("fuzz_$t"); done
cmake --build "$dir" --parallel "$jobs" --target "${programs[@]}"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Known leaks of the libraries below us (see the file).
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
asan_options="$ASAN_OPTIONS"
failed=()
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"
  findings="$dir/findings/$t"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "$root/fuzz/regressions/$t"
  # Xerces is built without frame pointers, so that the fast unwinder loses
  # allocation stacks inside it and the leak suppressions, which match
  # whole stacks, cannot tell its known leaks from ours. Unwinding slowly on
  # every allocation costs these targets nine tenths of their speed, though:
  # they run with the fast unwinder, and a leak they report is replayed once
  # with slow unwinding, which gives the full report and tells a suppressed
  # library leak, whose input is set aside while the run goes on, from one
  # of ours.
  slow_replay=false
  case "$t" in
    xml | c14n | mtom | xmlact | actionargs) slow_replay=true ;;
  esac
  export ASAN_OPTIONS="$asan_options"
  echo "== $t: $seconds s; findings go to $findings"
  started=$(date +%s)
  left="$seconds"
  : >"$findings/log"
  while :; do
    if "$dir/bin/fuzz_$t" "$corpus" "$root/fuzz/seeds/$t" "$root/fuzz/regressions/$t" \
      -max_total_time="$left" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 >>"$findings/log" 2>&1; then
      break
    fi
    finding="$(ls -t "$findings" | grep -v -e '^log$' -e '\.replay$' -e '^suppressed$' | head -1 || true)"
    if $slow_replay && [[ "$finding" == leak-* ]]; then
      if ASAN_OPTIONS="fast_unwind_on_malloc=0:$asan_options" "$dir/bin/fuzz_$t" "$findings/$finding" \
        >"$findings/$finding.replay" 2>&1; then
        mkdir -p "$findings/suppressed"
        mv "$findings/$finding" "$findings/$finding.replay" "$findings/suppressed/"
        left=$((seconds - ($(date +%s) - started)))
        [ "$left" -gt 0 ] && continue
        break
      fi
    fi
    failed+=("$t")
    echo "   finding: $finding (log: $findings/log)"
    break
  done
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$findings/log" | tail -1 | sed 's/^/   /' || true
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in: ${failed[*]}" >&2
  exit 1
fi
echo "no findings"
