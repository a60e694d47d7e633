#!/usr/bin/env bash
# The local API's "prolong" under keep-alive load beside an nginx that
# answers `return 200 '{}'`, both pinned to the same cores, with wrk on the
# others, in turn, the same number of wrk runs each: the medians of
# requests per second, p50 and p99 of each and the ratio of the rates.
#
#   bench/local_api_bench.sh [build dir]     (CORES=4-5 DURATION=10s RUNS=5 THREADS=32)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
cores="${CORES:-4-5}"
duration="${DURATION:-10s}"
runs="${RUNS:-5}"
threads="${THREADS:-32}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
. "$root/bench/wrk_side_by_side.sh"

start_bench_server bench_local_api_server "$threads"
port="$(bench_server_field port)"
token="$(bench_server_field token)"
start_nginx $((port + 1)) "return 200 '{}'"

cat > "$work/post.lua" <<'LUA'
wrk.method = "POST"
LUA
run_ours() {
  wrk_summary -s "$work/post.lua" -H "Authorization: Bearer $token" -H "Content-Type: application/json" \
    "http://127.0.0.1:$port/nuvex/orvo/client/core/proto/AuthService?method=prolong&format=json"
}
run_theirs() { wrk_summary -s "$work/post.lua" "http://127.0.0.1:$((port + 1))/"; }
echo "prolong (taskhub's local API, $threads threads, cores $cores)" \
  "beside nginx return 200 '{}' (2 workers, cores $cores):"
alternate_side_by_side taskhub
