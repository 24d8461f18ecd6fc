#!/usr/bin/env bash
# Keep-alive throughput of TFacadePadrao.EchoString on the server executable (the demo store,
# started as scripts/run does) next to nginx serving the same reply bytes from a static file with
# two worker processes, under the same wrk load (connections, threads, duration), back to back
# on the same machine. Prints requests/s and p99 of both, the ratio, and the median ratio of the
# rounds. nginx (a Debian package) is installed when missing.
#
# Usage: bench/http/run_echo_bench.sh <build dir> [duration, default 10s] [connections, default 64]
#   ROUNDS (default 5)       rounds of the two measurements
#   WRK_THREADS (default 4)  wrk threads
#   The build must be Release or RelWithDebInfo with vornserver05 and vorn_cloud_stub built.
#   When bench_bare_http is built too, a bare Boost.Beast server is measured as well, for
#   information.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:?usage: run_echo_bench.sh <build dir> [duration] [connections]}")
duration=${2:-10s}
connections=${3:-64}
threads=${WRK_THREADS:-4}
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

# "requests/s p99" of one wrk run; every reply must be a 2xx.
measure() {
  local result rps p99 errors
  result=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$@")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$result")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$result")
  errors=$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$result")
  [ -z "$errors" ] || { echo "$result" >&2; echo "error replies: $errors" >&2; exit 1; }
  echo "$rps $p99"
}

echo "EchoString vs nginx (2 workers, static file): wrk -t$threads -c$connections -d$duration, $rounds rounds, $(nproc) CPUs"
ratios=()
for round in $(seq 1 "$rounds"); do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  read -r nginx_rps nginx_p99 < <(measure "http://127.0.0.1:$nginx_port$path")
  read -r echo_rps echo_p99 < <(measure -H "Authorization: Basic YWRtaW46YWRtaW4=" "$base/TFacadePadrao/EchoString/ONLINE")
  ratio=$(awk -v a="$echo_rps" -v b="$nginx_rps" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$ratio")
  echo "round $round (load $load):"
  printf '  %-16s %12s %10s\n' server requests/s p99
  printf '  %-16s %12s %10s\n' nginx "$nginx_rps" "$nginx_p99"
  printf '  %-16s %12s %10s\n' EchoString "$echo_rps" "$echo_p99"
  if [ -n "$bare_port" ]; then
    read -r bare_rps bare_p99 < <(measure "http://127.0.0.1:$bare_port$path")
    printf '  %-16s %12s %10s\n' bench_bare_http "$bare_rps" "$bare_p99"
  fi
  echo "  ratio EchoString/nginx: $ratio"
done
echo "ratios: ${ratios[*]}"
echo "median ratio EchoString/nginx: $(printf '%s\n' "${ratios[@]}" | median)"
