# Shared by the keep-alive benchmarks (sourced): one of our bench servers and
# an nginx answering a fixed reply, both pinned to the same cores, loaded by
# wrk from the others, then the two side by side.
#
# The caller sets: build (the build folder), cores, duration, runs (the wrk
# runs of each side, in turn with the other's), work (a temporary folder it
# removes on exit).

# Starts bin/<program> <threads>; the server keeps running while its standard
# input stays open and prints "port=<n> ..." once it listens.
start_bench_server() {
  mkfifo "$work/in"
  taskset -c "$cores" "$build/bin/$1" "$2" < "$work/in" > "$work/server.out" &
  exec 3> "$work/in"
  for _ in $(seq 1 100); do grep -q '^port=' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
}

# A field of the server's "port=" line.
bench_server_field() {
  grep '^port=' "$work/server.out" | tr ' ' '\n' | sed -n "s/^$1=//p"
}

# An nginx of two workers on <port> whose every location answers <return line>.
start_nginx() {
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
    listen 127.0.0.1:$1;
    location / { $2; }
  }
}
CONF
  taskset -c "$cores" /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
  sleep 1
}

# wrk on cores 0-3 with 64 connections: "requests/s p50 p99" on stdout, the
# latencies in microseconds, its whole output on stderr (appended, so that a
# log of stderr keeps every run).
wrk_summary() {
  taskset -c 0-3 wrk -t4 -c64 -d"$duration" --latency "$@" | tee -a /dev/stderr |
    awk 'function us(v) {
           if (v ~ /us$/) return v + 0
           if (v ~ /ms$/) return v * 1000
           if (v ~ /m$/) return v * 60e6
           return v * 1e6
         }
         /Requests\/sec/ {rps=$2} / 50%/ {p50=us($2)} / 99%/ {p99=us($2)}
         END {printf "%s %s %s\n", rps, p50, p99}'
}

# The median of each column of the summaries on standard input.
summary_medians() {
  local sorted=()
  local column
  local lines
  lines="$(cat)"
  for column in 1 2 3; do
    sorted+=("$(cut -d' ' -f"$column" <<< "$lines" | sort -g |
      awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')")
  done
  echo "${sorted[*]}"
}

# Runs the caller's functions run_ours and run_theirs (each prints one
# wrk_summary) in turn, $runs times each, so that a drift of the machine
# falls on both, then prints the table of the medians and the ratio of the
# median rates:
#   alternate_side_by_side <our name>
alternate_side_by_side() {
  local i
  : > "$work/ours.runs"
  : > "$work/theirs.runs"
  for i in $(seq 1 "$runs"); do
    echo "run $i of $runs: $1" >&2
    run_ours >> "$work/ours.runs"
    echo "run $i of $runs: nginx" >&2
    run_theirs >> "$work/theirs.runs"
  done
  side_by_side "$1" "$(summary_medians < "$work/ours.runs")" "$(summary_medians < "$work/theirs.runs")"
}

# The table of both summaries and the ratio of their rates:
#   side_by_side <our name> "<our summary>" "<nginx summary>"
side_by_side() {
  local ours_rps ours_p50 ours_p99 nginx_rps nginx_p50 nginx_p99
  read -r ours_rps ours_p50 ours_p99 <<< "$2"
  read -r nginx_rps nginx_p50 nginx_p99 <<< "$3"
  printf '\nmedians of %s runs a side, in turn\n' "$runs"
  printf '%-8s %12s %10s %10s\n' "" "requests/s" "p50 us" "p99 us"
  printf '%-8s %12s %10s %10s\n' "$1" "$ours_rps" "$ours_p50" "$ours_p99" nginx "$nginx_rps" "$nginx_p50" "$nginx_p99"
  awk -v a="$ours_rps" -v b="$nginx_rps" -v n="$1" 'BEGIN { printf "ratio %s/nginx: %.2f\n", n, a / b }'
}
