#!/usr/bin/env bash
# A workflow's HTTP port (the core's adapter, its handler answering from
# another thread) under keep-alive load beside an nginx that answers
# `return 200`, both pinned to the same cores, with wrk on the others:
# the medians of requests per second, p50 and p99 of each (the same number
# of wrk runs each, in turn) and the ratio of the rates.
#
#   bench/workflow_http_server_bench.sh [build dir]     (CORES=4-5 DURATION=10s RUNS=5 THREADS=2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
cores="${CORES:-4-5}"
duration="${DURATION:-10s}"
runs="${RUNS:-5}"
threads="${THREADS:-2}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
. "$root/bench/wrk_side_by_side.sh"

start_bench_server bench_workflow_http_server "$threads"
port="$(bench_server_field port)"
start_nginx $((port + 1)) "return 200"

run_ours() { wrk_summary "http://127.0.0.1:$port/"; }
run_theirs() { wrk_summary "http://127.0.0.1:$((port + 1))/"; }
echo "workflow port (adapter's 4 threads, answers from $threads more, cores $cores)" \
  "beside nginx return 200 (2 workers, cores $cores):"
alternate_side_by_side adapter
