#!/usr/bin/env bash
# Soak run of the server executable on the demo store: many keep-alive clients (wrk, bench/soak/soak.lua:
# echoes and orders) for N minutes a round, round after round on the same server, with a burst of
# eight concurrent 6 MB bodies every few minutes; the server's resident memory, descriptors and
# threads are sampled throughout, then the stop (SIGTERM) is timed. Prints one line per sample, a
# summary line per round (requests/s, p99, orders stored, memory and descriptors at its end) and
# the medians over the rounds.
#
# Usage: bench/soak/run_soak.sh <build dir> [minutes a round, default 2] [clients, default 200]
#                               [rounds, default 3]
#   SAMPLE_SECONDS (default 10)  time between samples
#   BURST_MINUTES  (default 1)   time between bursts of large bodies in a round (0: none)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:?usage: run_soak.sh <build dir> [minutes] [clients]}")
minutes=${2:-2}
clients=${3:-200}
rounds=${4:-3}
sample=${SAMPLE_SECONDS:-10}
burst_every=${BURST_MINUTES:-1}
threads=${WRK_THREADS:-4}

command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }
source bench/lib/demo_store.sh
require_programs "$build" vornserver05 tools/cloud/vorn_cloud_stub
begin_work
start_demo_store "$build" "$work"

# The large body of the bursts: an array of 6 MB of small objects for TFacadePadrao.EchoJSON.
python3 -c 'import sys; n=6*1024*1024//24; sys.stdout.write("[" + ",".join(["{\"a\":1,\"b\":\"xy\"}"]*n) + "]")' \
  >"$work/large.json"

mb() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$server/status"; }
fds() { ls "/proc/$server/fd" | wc -l; }
nthreads() { awk '/^Threads:/ {print $2}' "/proc/$server/status"; }
sessions() { curl -s -u admin:admin "$base/TFacadePadrao/GetAllSessionInfo" | sed -n 's/.*Total Opened Sessions: \([0-9]*\).*/\1/p'; }

burst() {
  local codes=() curls=()
  for i in $(seq 1 8); do
    curl -s -o /dev/null -w '%{http_code}' -u admin:admin -H 'Content-Type: text/plain;charset=UTF-8' \
      --data-binary @"$work/large.json" "$base/TFacadePadrao/EchoJSON" >"$work/burst.$i" &
    curls+=($!)
  done
  wait "${curls[@]}" 2>/dev/null || true
  for i in $(seq 1 8); do codes+=("$(cat "$work/burst.$i")"); done
  echo "status ${codes[*]}"
}

duration=$((minutes * 60))
echo "soak: $clients keep-alive clients, $rounds rounds of $minutes min on port $port (samples every ${sample}s)"
rss0=$(rss_kb); fds0=$(fds); peak=$rss0; maxfds=$fds0
rates=() p99s=() rss_ends=() fds_ends=() summaries=()
for round in $(seq 1 "$rounds"); do
  echo "round $round:"
  printf '%6s %8s %6s %8s %9s  %s\n' "t(s)" "rss(MB)" "fds" "threads" "sessions" "event"
  wrk -t"$threads" -c"$clients" -d"${duration}s" --timeout 10s --latency -s bench/soak/soak.lua \
    "http://127.0.0.1:$port" -- "SOAK-$round" >"$work/wrk.out" 2>&1 &
  wrk_pid=$!
  start=$(date +%s)
  next_burst=$((burst_every * 60))
  while kill -0 "$wrk_pid" 2>/dev/null; do
    now=$(( $(date +%s) - start ))
    event=""
    if [ "$burst_every" -gt 0 ] && [ "$now" -ge "$next_burst" ] && [ "$now" -lt $((duration - sample)) ]; then
      event="burst of 8 x 6 MB bodies: $(burst)"
      next_burst=$((next_burst + burst_every * 60))
    fi
    r=$(rss_kb); f=$(fds)
    [ "$r" -gt "$peak" ] && peak=$r
    [ "$f" -gt "$maxfds" ] && maxfds=$f
    printf '%6d %8s %6d %8d %9s  %s\n' "$now" "$(mb "$r")" "$f" "$(nthreads)" "$(sessions)" "$event"
    sleep "$sample"
  done
  wait "$wrk_pid" || true
  sleep 2
  rss1=$(rss_kb); fds1=$(fds)
  printf '%6d %8s %6d %8d %9s  %s\n' "$(( $(date +%s) - start ))" "$(mb "$rss1")" "$fds1" \
    "$(nthreads)" "$(sessions)" "after the load"
  grep -E 'Requests/sec|requests in|Non-2xx|Socket errors|Latency  ' "$work/wrk.out" || true
  rate=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
  p99=$(awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v)
                          f = (u == "us") ? 0.001 : (u == "s") ? 1000 : (u == "m") ? 60000 : 1
                          printf "%.3f", v * f }' "$work/wrk.out")
  orders=$(sqlite3 "$data/db/BancoTarkoMatriz.db" \
    "select count(*) from NFE_DOCUMENTO_ELETRONICO where id like 'SOAK-$round-%'")
  summaries+=("$(printf '%5d %11s %9s %8s %8s %6d' "$round" "$rate" "$p99" "$orders" "$(mb "$rss1")" "$fds1")")
  rates+=("$rate") p99s+=("$p99") rss_ends+=("$(mb "$rss1")") fds_ends+=("$fds1")
done

echo
med() { printf '%s\n' "$@" | median; }
printf '%5s %11s %9s %8s %8s %6s\n' round "requests/s" "p99 ms" orders "rss MB" fds
printf '%s\n' "${summaries[@]}"
printf '%5s %11s %9s %8s %8s %6s\n' median "$(med "${rates[@]}")" "$(med "${p99s[@]}")" "" \
  "$(med "${rss_ends[@]}")" "$(med "${fds_ends[@]}")"
printf 'rss: start %s MB, peak %s MB (sampled), end %s MB; descriptors: start %d, max %d, end %d\n' \
  "$(mb "$rss0")" "$(mb "$peak")" "$(mb "$rss1")" "$fds0" "$maxfds" "$fds1"

stop_start=$(date +%s%N)
kill -TERM "$server"
wait "$server" 2>/dev/null || true
echo "stop after SIGTERM: $(( ($(date +%s%N) - stop_start) / 1000000 )) ms"
