#!/usr/bin/env bash
# Scale-out: one region served by three racer-server processes on this machine that share a
# Redis directory, under racer-load. Starts redis-server on a free port of 127.0.0.1 (nothing
# kept on disk), the three servers and the load; stops every one of them at the end, whatever
# happened (and each runs under a timeout in any case).
#   bench/load/region.sh BUILD_DIR [MINUTES] [CLIENTS] [OUT] [SERVERS]
# The clients start on the processes room by room in turn and follow the RoomElsewhere answers
# (a create goes to the least loaded process, a join to the room's).
set -euo pipefail
build=${1:?usage: region.sh BUILD_DIR [MINUTES] [CLIENTS] [OUT] [SERVERS]}
minutes=${2:-3}
clients=${3:-6000}
out=${4:-region-report.md}
count=${5:-3}
secs=$(awk "BEGIN{print int($minutes*60)}")
work=$(mktemp -d /tmp/racer-region.XXXXXX)
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop_all EXIT

# A free TCP port on 127.0.0.1 for Redis: the first that redis-server can bind.
redis_port=""
for _ in $(seq 20); do
  port=$(( 20000 + RANDOM % 30000 ))
  timeout $(( secs + 600 ))s redis-server --port "$port" --bind 127.0.0.1 --save "" --appendonly no \
    --dir "$work" --logfile "$work/redis.log" &
  rp=$!
  for _ in $(seq 50); do
    redis-cli -h 127.0.0.1 -p "$port" ping 2>/dev/null | grep -q PONG && break
    kill -0 "$rp" 2>/dev/null || break
    sleep 0.1
  done
  if redis-cli -h 127.0.0.1 -p "$port" ping 2>/dev/null | grep -q PONG; then
    redis_port=$port
    pids+=("$rp")
    break
  fi
  kill -TERM "$rp" 2>/dev/null || true
  wait "$rp" 2>/dev/null || true
done
[ -n "$redis_port" ] || { echo "redis-server did not start" >&2; exit 1; }

servers=""
server_pids=""
for i in $(seq "$count"); do
  timeout $(( secs + 300 ))s "$build/server/racer-server" --region scale --port 0 --bind 127.0.0.1 \
    --directory "redis://127.0.0.1:$redis_port" >"$work/server$i.out" 2>"$work/server$i.log" &
  pids+=("$!")
  for _ in $(seq 100); do grep -q "ready" "$work/server$i.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$work/server$i.out")
  [ -n "$port" ] || { echo "racer-server $i did not start" >&2; cat "$work/server$i.log" >&2; exit 1; }
  servers="${servers:+$servers,}127.0.0.1:$port"
  server_pids="$server_pids $!"
done
echo "redis on 127.0.0.1:$redis_port; servers $servers; logs in $work"

# 60 clients a source address (the servers allow 64 connections from one address).
sources=$(( (clients + 59) / 60 ))
set +e
timeout $(( secs + 240 ))s "$build/bench/load/racer-load" --servers "$servers" --clients "$clients" --minutes "$minutes" \
  --warmup-minutes 1 --sources "$sources" --threads "${LOAD_THREADS:-12}" --connect-rate 400 --out "$out"
rc=$?
set -e
for i in $(seq "$count"); do
  echo "server $i: $(tail -n 1 "$work/server$i.log")"
  echo "  refusals and disconnections: $(grep -c "refused\|disconnecting" "$work/server$i.log" || true)"
done
stop_all
trap - EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $rc
