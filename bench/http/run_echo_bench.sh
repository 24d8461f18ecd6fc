#!/usr/bin/env bash
# Keep-alive throughput of TFacadePadrao.EchoString (HTTP Basic) on the server executable (the demo
# store, started as scripts/run does) next to nginx serving the same reply bytes from a static file
# with two worker processes, under the same wrk load (connections, threads, duration), back to back
# on the same machine. Prints per round requests/s and p99 of both, the server's CPU per echo
# (utime + stime of the process from /proc/<pid>/stat over the run) and the ratio
# EchoString/nginx; then the medians over the rounds. nginx (a Debian package) is installed when
# missing.
#
# Usage: bench/http/run_echo_bench.sh <build dir> [duration, default 5s] [connections, default 64]
#                                      [wrk threads, default 2]
#   ROUNDS (default 5)  rounds of the measurements
#   The build must be Release or RelWithDebInfo with vornserver05 and vorn_cloud_stub built.
#   When bench_bare_http is built too, a bare Boost.Beast server is measured as well, for
#   information.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:?usage: run_echo_bench.sh <build dir> [duration] [connections] [threads]}")
duration=${2:-5s}
connections=${3:-64}
threads=${4:-2}
rounds=${ROUNDS:-5}

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  echo "installing nginx (Debian package)" >&2
  apt-get install -y nginx >/dev/null || { apt-get update >/dev/null && apt-get install -y nginx >/dev/null; }
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
source bench/lib/demo_store.sh
require_release_build "$build"
require_programs "$build" vornserver05 tools/cloud/vorn_cloud_stub

begin_work

path=/datasnap/rest/TFacadePadrao/EchoString/ONLINE
reply='{"result":["ONLINE"]}'

# nginx: two workers, the reply as a static file at the same address, no access log.
mkdir -p "$work/nginx/www$(dirname "$path")" "$work/nginx/tmp" "$work/nginx/logs"
printf '%s' "$reply" >"$work/nginx/www$path"
chmod -R go+rX "$work"  # nginx's workers run as another user
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 60s;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/www;
    add_header Access-Control-Allow-Origin *;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/start.err" &
pids+=($!)

start_demo_store "$build" "$work"

bare_port=""
if [ -x "$build/bench/http/bench_bare_http" ]; then
  "$build/bench/http/bench_bare_http" --threads 2 >"$work/bare.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    bare_port=$(sed -n 's/^listening on //p' "$work/bare.out")
    [ -n "$bare_port" ] && break
    sleep 0.05
  done
fi

for _ in $(seq 1 100); do
  [ "$(curl -s "http://127.0.0.1:$nginx_port$path")" = "$reply" ] && break
  sleep 0.05
done
[ "$(curl -s "http://127.0.0.1:$nginx_port$path")" = "$reply" ] || { cat "$work/nginx/start.err" >&2; exit 1; }

# "requests/s p99-in-ms requests" of one wrk run; every reply must be a 2xx.
measure() {
  local result rps p99 errors requests
  result=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$@")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$result")
  p99=$(awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v)
                          f = (u == "us") ? 0.001 : (u == "s") ? 1000 : (u == "m") ? 60000 : 1
                          printf "%.3f", v * f }' <<<"$result")
  requests=$(awk '/ requests in / {print $1}' <<<"$result")
  errors=$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$result")
  [ -z "$errors" ] || { echo "$result" >&2; echo "error replies: $errors" >&2; exit 1; }
  echo "$rps $p99 $requests"
}

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }

echo "EchoString vs nginx (2 workers, static file): wrk -t$threads -c$connections -d$duration, $rounds rounds, $(nproc) CPUs"
printf '%5s %12s %9s %12s %9s %12s %7s' round "nginx req/s" "p99 ms" "echo req/s" "p99 ms" "cpu/echo us" ratio
[ -n "$bare_port" ] && printf ' %12s %9s' "bare req/s" "p99 ms"
printf '  %s\n' "load avg"
nginx_rates=() nginx_p99s=() echo_rates=() echo_p99s=() cpus=() ratios=() bare_rates=() bare_p99s=()
for round in $(seq 1 "$rounds"); do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  read -r nginx_rps nginx_p99 _ < <(measure "http://127.0.0.1:$nginx_port$path")
  cpu0=$(cpu_ticks)
  read -r echo_rps echo_p99 echo_requests < <(measure -H "Authorization: Basic YWRtaW46YWRtaW4=" "$base/TFacadePadrao/EchoString/ONLINE")
  cpu1=$(cpu_ticks)
  read -r ratio cpu < <(awk -v a="$echo_rps" -v b="$nginx_rps" -v c=$((cpu1 - cpu0)) -v t="$ticks" \
    -v n="$echo_requests" 'BEGIN { printf "%.3f %.1f\n", a / b, 1e6 * c / t / n }')
  printf '%5d %12s %9s %12s %9s %12s %7s' "$round" "$nginx_rps" "$nginx_p99" "$echo_rps" "$echo_p99" "$cpu" "$ratio"
  nginx_rates+=("$nginx_rps") nginx_p99s+=("$nginx_p99") echo_rates+=("$echo_rps") echo_p99s+=("$echo_p99")
  cpus+=("$cpu") ratios+=("$ratio")
  if [ -n "$bare_port" ]; then
    read -r bare_rps bare_p99 _ < <(measure "http://127.0.0.1:$bare_port$path")
    printf ' %12s %9s' "$bare_rps" "$bare_p99"
    bare_rates+=("$bare_rps") bare_p99s+=("$bare_p99")
  fi
  printf '  %s\n' "$load"
done
med() { printf '%s\n' "$@" | median; }
printf '%5s %12s %9s %12s %9s %12s %7s' median "$(med "${nginx_rates[@]}")" "$(med "${nginx_p99s[@]}")" \
  "$(med "${echo_rates[@]}")" "$(med "${echo_p99s[@]}")" "$(med "${cpus[@]}")" "$(med "${ratios[@]}")"
[ -n "$bare_port" ] && printf ' %12s %9s' "$(med "${bare_rates[@]}")" "$(med "${bare_p99s[@]}")"
printf '\n'
echo "median ratio EchoString/nginx: $(med "${ratios[@]}")"
