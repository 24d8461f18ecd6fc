#!/usr/bin/env bash
# Runs wrk against the bare Beast server and against the application server's EchoString, with
# the same connections, threads and duration, and prints requests/s, p99 and the ratio.
#
# Usage: bench/http/run_echo_bench.sh <build dir> [duration, default 10s] [connections, default 64]
# ROUNDS=N (default 1) measures the two servers back to back N times and prints the median ratio,
# which keeps a shared machine's swings out of the comparison.
set -euo pipefail

build=${1:?usage: run_echo_bench.sh <build dir> [duration] [connections]}
duration=${2:-10s}
connections=${3:-64}
threads=${WRK_THREADS:-4}
server_threads=${SERVER_THREADS:-2}
rounds=${ROUNDS:-1}

command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

# Starts a server program in the background and sets `port` to the port it announces
# ("listening on <port>"). Runs in this shell, so the server's pid is kept for the clean-up.
start() {
    local out
    out=$(mktemp)
    "$@" >"$out" 2>&1 &
    pids+=($!)
    port=""
    for _ in $(seq 1 200); do
        port=$(sed -n 's/^listening on //p' "$out")
        if [ -n "$port" ]; then rm -f "$out"; return; fi
        sleep 0.05
    done
    echo "server did not start: $*" >&2; cat "$out" >&2; exit 1
}

# "requests/s p99" of one wrk run.
measure() {
    local result
    result=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$@")
    echo "$result" >&2
    local rps p99
    rps=$(echo "$result" | awk '/^Requests\/sec:/ {print $2}')
    p99=$(echo "$result" | awk '$1 == "99%" {print $2}')
    local errors
    errors=$(echo "$result" | awk '/Non-2xx or 3xx responses:/ {print $5}')
    [ -z "$errors" ] || { echo "error replies: $errors" >&2; exit 1; }
    echo "$rps $p99"
}

start "$build/bench/http/bench_bare_http" --threads "$server_threads"
bare_port=$port
start "$build/bench/http/bench_echo" --threads "$server_threads"
echo_port=$port

ratios=()
for round in $(seq 1 "$rounds"); do
    read -r bare_rps bare_p99 < <(measure "http://127.0.0.1:$bare_port/datasnap/rest/TFacadePadrao/EchoString/ONLINE")
    read -r echo_rps echo_p99 < <(measure -H "Authorization: Basic YmVuY2g6YmVuY2g=" \
        "http://127.0.0.1:$echo_port/datasnap/rest/TFacadePadrao/EchoString/ONLINE")
    ratio=$(awk -v a="$echo_rps" -v b="$bare_rps" 'BEGIN { printf "%.1f", 100 * a / b }')
    ratios+=("$ratio")
    [ "$rounds" -eq 1 ] || echo "round $round:"
    printf '%-16s %12s %10s\n' server requests/s p99
    printf '%-16s %12s %10s\n' bench_bare_http "$bare_rps" "$bare_p99"
    printf '%-16s %12s %10s\n' bench_echo "$echo_rps" "$echo_p99"
    echo "ratio: ${ratio} %"
done
if [ "$rounds" -gt 1 ]; then
    median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "ratios: ${ratios[*]}"
    echo "median ratio: ${median} %"
fi
