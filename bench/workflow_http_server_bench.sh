#!/usr/bin/env bash
# A workflow's HTTP port (the core's adapter, its handler answering from
# another thread) under keep-alive load beside an nginx that answers
# `return 200`, both pinned to the same cores, with wrk on the others:
# requests per second, p50 and p99 of each and the ratio.
#
#   bench/workflow_http_server_bench.sh [build dir]     (CORES=4-5 DURATION=10s THREADS=2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
cores="${CORES:-4-5}"
duration="${DURATION:-10s}"
threads="${THREADS:-2}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# The server keeps running while its standard input stays open.
mkfifo "$work/in"
taskset -c "$cores" "$build/bin/bench_workflow_http_server" "$threads" < "$work/in" > "$work/server.out" &
exec 3> "$work/in"
for _ in $(seq 1 100); do grep -q '^port=' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port="$(sed -n 's/^port=//p' "$work/server.out")"
nginx_port=$((port + 1))
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log error;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { return 200; }
  }
}
CONF
taskset -c "$cores" /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
sleep 1

run() {
  taskset -c 0-3 wrk -t4 -c64 -d"$duration" --latency "$@"
}
summary() {
  awk '/Requests\/sec/ {rps=$2} / 50%/ {p50=$2} / 99%/ {p99=$2} END {printf "%s %s %s\n", rps, p50, p99}'
}
echo "workflow port (adapter's 4 threads, answers from $threads more, cores $cores):"
core_line="$(run "http://127.0.0.1:$port/" | tee /dev/stderr | summary)"
echo "nginx return 200 (2 workers, cores $cores):"
nginx_line="$(run "http://127.0.0.1:$nginx_port/" | tee /dev/stderr | summary)"
read -r core_rps core_p50 core_p99 <<< "$core_line"
read -r nginx_rps nginx_p50 nginx_p99 <<< "$nginx_line"
printf '\n%-8s %12s %10s %10s\n' "" "requests/s" p50 p99
printf '%-8s %12s %10s %10s\n' adapter "$core_rps" "$core_p50" "$core_p99" nginx "$nginx_rps" "$nginx_p50" "$nginx_p99"
awk -v a="$core_rps" -v b="$nginx_rps" 'BEGIN { printf "ratio adapter/nginx: %.2f\n", a / b }'
