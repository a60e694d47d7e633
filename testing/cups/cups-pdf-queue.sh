#!/usr/bin/env bash
# A cupsd of our own with one printer-driver-cups-pdf queue, "orvo-pdf", for
# tests and demos: its configuration, socket, spool and logs live in the
# folder given, so the machine's CUPS is left alone.
#
#   testing/cups/cups-pdf-queue.sh start <folder>   # prints the socket path
#   testing/cups/cups-pdf-queue.sh stop <folder>
#
# Point a client at it with CUPS_SERVER=<folder>/cups.sock. The cups-pdf
# backend runs only as root and reads its own settings from /etc/cups only:
# jobs of a user with an account land in that user's ~/PDF, jobs of a user
# name without one (CUPS_USER) in its anonymous folder
# (/var/spool/cups-pdf/ANONYMOUS unless /etc/cups/cups-pdf.conf says otherwise).
set -euo pipefail
what="${1:-}"
dir="${2:-}"
if [ -z "$dir" ] || { [ "$what" != start ] && [ "$what" != stop ]; }; then
  echo "usage: $0 start|stop <folder>" >&2
  exit 2
fi
dir="$(cd "$dir" && pwd)"

if [ "$what" = stop ]; then
  if [ -f "$dir/cupsd.pid" ]; then
    pid="$(cat "$dir/cupsd.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/cupsd.pid"
  fi
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "the cups-pdf backend runs only as root (\"CUPS-PDF cannot be called without root privileges!\")" >&2
  exit 3
fi
for f in /usr/sbin/cupsd /usr/lib/cups/backend/cups-pdf /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd; do
  [ -e "$f" ] || {
    echo "$f is not installed (scripts/install-deps.sh)" >&2
    exit 3
  }
done

# The filters run as "lp" and read the spool below this folder.
chmod 0755 "$dir"
mkdir -p "$dir/etc" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log"
cat >"$dir/etc/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice No
User lp
Group lp
SystemGroup root
CONF

# Job numbers start at a number of this run's own: cups-pdf names its files
# by job number in a folder that every queue on the machine shares.
printf '# Job cache file for CUPS v2.4\nNextJobId %d\n' $((RANDOM * 30 + $$ % 30 + 1000)) >"$dir/cache/job.cache"

/usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
  </dev/null >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
for _ in $(seq 100); do
  [ -S "$dir/cups.sock" ] && break
  kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || {
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    exit 1
  }
  sleep 0.1
done
[ -S "$dir/cups.sock" ] || {
  echo "cupsd did not open $dir/cups.sock" >&2
  exit 1
}
# CUPS 2.4 notes that printer drivers are deprecated; the queue works.
lpadmin -h "$dir/cups.sock" -p orvo-pdf -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
lpadmin -h "$dir/cups.sock" -d orvo-pdf
echo "$dir/cups.sock"
