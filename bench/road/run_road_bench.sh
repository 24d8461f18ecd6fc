#!/usr/bin/env bash
# The order road at the speed of the disk. Starts the server executable on the demo store the way
# scripts/run does (SQLite demo data from tools/demo/setup-demo-data, the cloud stand-in with its
# demo folder) and measures, round after round on the same machine and the same database file:
#
#   disk  bare durable inserts of the stored order's row into its table (bench_road_disk: one
#         connection, WAL, synchronous=FULL, one transaction per row)
#   road  CLIENTS keep-alive clients (wrk, road.lua) posting distinct orders to
#         TPelto/func_ReceberPedido for the same time
#
# and prints per round and as medians: orders/s, the ratio road/disk, the server's CPU per order
# (utime + stime of the process from /proc/<pid>/stat over the run, divided by the orders) and the
# p50/p99 latency of the orders. Every order must be answered "777", and the orders stored must
# be those answered (plus at most one per client still in flight when wrk stops).
#
# Usage: bench/road/run_road_bench.sh <build dir> [seconds per run, default 10] [rounds, default 5]
#   CLIENTS (default 8)  concurrent clients of the road
#   The build must be Release or RelWithDebInfo with vornserver05, vorn_cloud_stub and
#   bench_road_disk built (-DVORN_BENCH=ON).
#
# Measured (RelWithDebInfo, 8 clients, 8 s x 3 rounds, 8 CPUs of a virtual machine shared with other
# builds, load 3.1-4.0; per round, then the median):
#   2026-12-15   disk 4468 / 4674 / 4041 rows/s, road 4063 / 3078 / 3629 orders/s, 0.538 / 0.591 /
#                0.562 ms CPU per order, p99 8.8 / 31.8 / 8.8 ms; median 3629 orders/s, 0.562 ms
#   2026-12-15, later (load 2.8-4.8), the tree before and after the day's spool and pool changes run
#   in turn, 3 runs each: run medians before 0.550 / 0.663 / 0.606 ms CPU per order, after 0.641 /
#   0.649 / 0.597 ms (p99 8.1-10.1 ms): no change beyond the noise. Where it goes: the order's reads
#   and XML ~21 %, the employee's login check ~10 %, SQLite re-reading pages ~8 % (a connection's
#   cache is dropped whenever another connection has written the file, so each order reads the
#   pages of every table it touches again; one read transaction for the login check and the order
#   together was tried and saved about 1 %: the pages are read once per call either way).
#   2026-12-15, evening, load 2.3-3.9, 3 runs: run medians 0.551 / 0.509 / 0.569 ms CPU per
#   order, p99 6.8-7.9 ms. From a build for the purpose (not kept) with the
#   database's syncs switched off: 0.480 / 0.470 ms (8,100-8,200 orders/s), so the durable commit
#   costs this road 0.03-0.09 ms per order and the rest is spread thin (no function above 3 % of the
#   CPU by itself, a fifth of the samples in the hypervisor's interrupt enabling).
#   2026-12-15, night, the final tree of the day, load 1.9-4.4, 6 runs: run medians 2,635-3,581
#   orders/s, 0.582-0.730 ms CPU per order, p99 7.9-10.9 ms, 0.68-0.90 of the bare durable inserts
#   of the same rounds (the clients wait for each answer: the road is bound by an order's latency).
#   With the hand-on of open transactions switched off: the same within the noise (bench/README.md).
#   2026-12-16, the writer without the record (load 1-5, 7 runs each, in turn with the tree before):
#   median 3,753 orders/s, 0.85 of the bare durable inserts (before: 3,743, 0.84), 0.557 ms CPU per
#   order (0.525), p99 7.6-10.1 ms; lone commits written one by one instead: half the orders/s.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:?usage: run_road_bench.sh <build dir> [seconds] [rounds]}")
seconds=${2:-10}
rounds=${3:-5}
clients=${CLIENTS:-8}

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed (apt-get install sqlite3)" >&2; exit 1; }
source bench/lib/demo_store.sh
require_release_build "$build"
require_programs "$build" vornserver05 tools/cloud/vorn_cloud_stub bench/road/bench_road_disk

begin_work

start_demo_store "$build" "$work"
database="$data/db/BancoTarkoMatriz.db"

# One order to copy for the disk runs, then a short warm-up of the road.
order='{"pedido":{"id":"MODELO","cod_fun":"1","numero":0,"total_itens":32.40,"valor_desconto":0},"itens":[{"codigo":"1","quantidade":1,"valor_unitario":25.90},{"codigo":"2","quantidade":1,"valor_unitario":6.50}],"forma_pag":[{"id_forma":1,"valor_forma":32.40}]}'
reply=$(curl -s -u pelto:pelto -H 'Content-Type: text/plain;charset=UTF-8' --data-binary "$order" \
  "$base/TPelto/func_ReceberPedido/M/DEMO?cod_fun=1&senha=MTIzNA%3D%3D")
[ "$reply" = '{"result":["777"]}' ] || { echo "the model order was answered: $reply" >&2; exit 1; }
wrk -t"$clients" -c"$clients" -d2s --timeout 10s -s bench/road/road.lua "http://127.0.0.1:$port" -- WARM \
  >"$work/warm.out" 2>&1 || { cat "$work/warm.out" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
value() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

echo "order road vs bare durable inserts: $clients clients, ${seconds}s per run, $rounds rounds, $(nproc) CPUs"
printf '%5s %9s %10s %7s %13s %9s %9s %9s  %s\n' round "disk/s" "orders/s" ratio "cpu/order ms" "p50 ms" \
  "p99 ms" "max ms" "load avg"
rates=() ratios=() cpus=() p50s=() p99s=() disks=()
for round in $(seq 1 "$rounds"); do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  disk=$("$build/bench/road/bench_road_disk" "$database" MODELO "$seconds" "DISK-$round-")
  cpu0=$(cpu_ticks)
  wrk -t"$clients" -c"$clients" -d"${seconds}s" --timeout 10s -s bench/road/road.lua "http://127.0.0.1:$port" \
    -- "ROAD-$round" >"$work/road.out" 2>&1 || { cat "$work/road.out" >&2; exit 1; }
  cpu1=$(cpu_ticks)
  road=$(grep '^ROAD good=' "$work/road.out") || { cat "$work/road.out" >&2; exit 1; }
  good=$(value good "$road")
  bad=$(value bad "$road")
  if [ "$bad" != 0 ]; then cat "$work/road.out" >&2; exit 1; fi
  stored=$(sqlite3 "$database" "select count(*) from NFE_DOCUMENTO_ELETRONICO where id like 'ROAD-$round-%'")
  # Orders still in flight when wrk stops are stored without their reply being counted.
  if [ "$stored" -lt "$good" ] || [ "$stored" -gt $((good + clients)) ]; then
    echo "round $round: $good orders answered 777, $stored stored" >&2
    exit 1
  fi

  disk_rate=$(value rate "$disk")
  read -r rate ratio cpu p50 p99 max < <(awk -v g="$good" -v s="$(value seconds "$road")" -v d="$disk_rate" \
    -v c=$((cpu1 - cpu0)) -v t="$ticks" -v p50="$(value p50_us "$road")" -v p99="$(value p99_us "$road")" \
    -v mx="$(value max_us "$road")" \
    'BEGIN { r = g / s; printf "%.1f %.3f %.3f %.2f %.2f %.2f\n", r, r / d, 1000 * c / t / g, p50 / 1000, p99 / 1000, mx / 1000 }')
  printf '%5d %9s %10s %7s %13s %9s %9s %9s  %s\n' "$round" "$disk_rate" "$rate" "$ratio" "$cpu" "$p50" "$p99" \
    "$max" "$load"
  disks+=("$disk_rate") rates+=("$rate") ratios+=("$ratio") cpus+=("$cpu") p50s+=("$p50") p99s+=("$p99")
done
printf '%5s %9s %10s %7s %13s %9s %9s\n' median "$(printf '%s\n' "${disks[@]}" | median)" \
  "$(printf '%s\n' "${rates[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" \
  "$(printf '%s\n' "${cpus[@]}" | median)" "$(printf '%s\n' "${p50s[@]}" | median)" \
  "$(printf '%s\n' "${p99s[@]}" | median)"
