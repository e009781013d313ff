#!/usr/bin/env bash
# Soak: racer-server as its own process on 127.0.0.1 under racer-load for MINUTES (default 30),
# its memory sampled every minute by the load program. Both stop by themselves.
#   bench/load/soak.sh BUILD_DIR [MINUTES] [CLIENTS] [OUT]
set -euo pipefail
build=${1:?usage: soak.sh BUILD_DIR [MINUTES] [CLIENTS] [OUT]}
minutes=${2:-30}
clients=${3:-1000}
out=${4:-soak-report.md}
secs=$(awk "BEGIN{print int($minutes*60)}")
log=$(mktemp /tmp/racer-soak-server.XXXXXX)
# The server is stopped by us at the end, and by timeout in any case.
timeout $(( secs + 300 ))s "$build/server/racer-server" --region soak --port 0 >"$log.out" 2>"$log" &
server=$!
trap 'kill -TERM $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q "ready" "$log.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$log.out")
[ -n "$port" ] || { echo "racer-server did not start" >&2; cat "$log" >&2; exit 1; }
pid=$(pgrep -P $server racer-server || echo $server)
set +e
timeout $(( secs + 240 ))s "$build/bench/load/racer-load" --port "$port" --clients "$clients" --minutes "$minutes" \
  --sources 16 --threads 4 --server-pid "$pid" --out "$out"
rc=$?
set -e
kill -TERM $server 2>/dev/null || true
wait $server 2>/dev/null || true
echo "server log: $log ($(wc -l <"$log") lines); refusals and disconnections:"
grep -c "refused\|disconnecting" "$log" || true
exit $rc
