#!/usr/bin/env bash
# The tab road: CLIENTS keep-alive clients (wrk, tabs.lua) each writing tabs of their own into the
# demo store (started as scripts/run does) through TPreAtend: func_InserirComanda of three items
# into a new tab, then the tab's kitchen tickets with func_ImprimirCozinhaS05 (print list 1: the
# two dishes to the printer COZINHA, the drink to BAR, written as spool files), round after round
# on the same server and database file. Prints per round and as medians: items/s (three per tab
# answered "777"), tabs/s, the server's CPU per item (utime + stime of the process from
# /proc/<pid>/stat over the run, divided by the items) and the p50/p99 latency of the requests
# (inserts and tickets together).
#
# After each round the database is checked: every tab of the round holds one open document and its
# three items once (item numbers 1 to 3), the items stored are those answered (plus at most one tab
# per client still in flight when wrk stops), and the items of every tab whose ticket was answered
# are marked as sent to the kitchen; two spool files (COZINHA and BAR) per ticket.
#
# Usage: bench/tabs/run_tab_bench.sh <build dir> [seconds per run, default 10] [rounds, default 5]
#   CLIENTS (default 8)  concurrent clients
#   The build must be Release or RelWithDebInfo with vornserver05 and vorn_cloud_stub built.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:?usage: run_tab_bench.sh <build dir> [seconds] [rounds]}")
seconds=${2:-10}
rounds=${3:-5}
clients=${CLIENTS:-8}
[ "$clients" -le 9 ] || { echo "at most 9 clients (tab numbers: 100000 per client in a round)" >&2; exit 1; }

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed (apt-get install sqlite3)" >&2; exit 1; }
source bench/lib/demo_store.sh
require_release_build "$build"
require_programs "$build" vornserver05 tools/cloud/vorn_cloud_stub

begin_work

start_demo_store "$build" "$work"
database="$data/db/BancoTarkoMatriz.db"
sql() { sqlite3 -cmd '.timeout 10000' "$database" "$@"; }

# The server answers before its start has created the printing tables; then the store's printers:
# print list 1 sends department 1 (dishes) to COZINHA and department 2 (drinks) to BAR.
for _ in $(seq 1 300); do
  [ "$(sql "select count(*) from sqlite_master where name in ('CMD_IMPRESSAO', 'CMD_LISTA_IMPRESSAO',
    'CMD_LISTA_IMPRESSAO_ITEM')")" = 3 ] && break
  sleep 0.1
done
sql "INSERT INTO CMD_IMPRESSAO (DESCRICAO, PORTA_IMPRESSAO, COLUNAS, CHK_ATIVO) VALUES
       ('Cozinha', 'COZINHA', 40, 'T'), ('Bar', 'BAR', 40, 'T');
     INSERT INTO CMD_LISTA_IMPRESSAO (DESCRICAO) VALUES ('Salão');
     INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_SUBDEPART, COD_IMP)
       VALUES (1, 1, NULL, 1), (1, 2, NULL, 2);"

# The spool files of a printer written so far (the print driver would take them away).
spool_files() { find "$data" -name "*_$1_*.tmp" | wc -l; }
take_spool_files() { find "$data" -name '*.tmp' \( -name '*_COZINHA_*' -o -name '*_BAR_*' \) -delete; }

# One tab by hand, then a short warm-up (tabs from 100001 on, clear of the demo tabs).
reply=$(curl -s -u admin:admin -H 'Content-Type: text/plain;charset=UTF-8' --data-binary \
  '[[{"NUM_COMANDA":"99001","CHK_BAIXA":"F","MESA":"1"}],[{"COD_PROD":"1","VLR_QTDE":"1","VLR_PRECO":"25.90","VLR_TOTAL":"25.90","CHK_BAIXA":"F"},{"COD_PROD":"2","VLR_QTDE":"1","VLR_PRECO":"6.50","VLR_TOTAL":"6.50","CHK_BAIXA":"F"}]]' \
  "$base/TPreAtend/func_InserirComanda/M")
[ "$reply" = '{"result":["777"]}' ] || { echo "the model tab was answered: $reply" >&2; exit 1; }
reply=$(curl -s -u admin:admin "$base/TPreAtend/func_ImprimirCozinhaS05/M/0/99001/1")
[ "$reply" = '{"result":["777"]}' ] || { echo "the model kitchen ticket was answered: $reply" >&2; exit 1; }
[ "$(spool_files COZINHA)/$(spool_files BAR)" = 1/1 ] || { echo "the model ticket wrote no spool files" >&2; exit 1; }
wrk -t"$clients" -c"$clients" -d2s --timeout 10s -s bench/tabs/tabs.lua "http://127.0.0.1:$port" -- 0 \
  >"$work/warm.out" 2>&1 || { cat "$work/warm.out" >&2; exit 1; }
grep -q '^TABS .* bad=0 ' "$work/warm.out" || { cat "$work/warm.out" >&2; exit 1; }
take_spool_files

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
value() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
fail() { echo "round $round: $*" >&2; exit 1; }

echo "tab road (3 items, then the kitchen tickets): $clients clients, ${seconds}s per run, $rounds rounds, $(nproc) CPUs"
printf '%5s %9s %8s %12s %9s %9s %9s  %s\n' round "items/s" "tabs/s" "cpu/item ms" "p50 ms" "p99 ms" "max ms" \
  "load avg"
items_rates=() tab_rates=() cpus=() p50s=() p99s=()
for round in $(seq 1 "$rounds"); do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  low=$((round * 1000000)) high=$((round * 1000000 + 999999))
  cpu0=$(cpu_ticks)
  wrk -t"$clients" -c"$clients" -d"${seconds}s" --timeout 10s -s bench/tabs/tabs.lua "http://127.0.0.1:$port" \
    -- "$low" >"$work/tabs.out" 2>&1 || { cat "$work/tabs.out" >&2; exit 1; }
  cpu1=$(cpu_ticks)
  sleep 0.5  # the requests still in flight when wrk stops end before the count
  out=$(grep '^TABS inserts=' "$work/tabs.out") || { cat "$work/tabs.out" >&2; exit 1; }
  inserts=$(value inserts "$out") tickets=$(value tickets "$out")
  [ "$(value bad "$out")" = 0 ] || { cat "$work/tabs.out" >&2; exit 1; }

  in_round="NUM_COMANDA between $low and $high"
  read -r tabs items marked < <(sql -separator ' ' "select count(distinct NUM_COMANDA), count(*),
    sum(STS_IMP_ITENS = 'T') from CMD_ITEM where $in_round")
  # A tab still in flight when wrk stops may be stored without its reply being counted.
  [ "$tabs" -ge "$inserts" ] && [ "$tabs" -le $((inserts + clients)) ] ||
    fail "$inserts tabs answered 777, $tabs stored"
  odd=$(sql "select count(*) from (select NUM_COMANDA from CMD_ITEM where $in_round group by NUM_COMANDA
    having count(*) <> 3 or count(distinct NUM_ITEM) <> 3 or min(NUM_ITEM) <> 1 or max(NUM_ITEM) <> 3
    or count(distinct DOCUMENTO) <> 1)")
  [ "$odd" = 0 ] || fail "$odd tabs without their three items exactly once"
  documents=$(sql "select count(*) || '/' || count(distinct NUM_COMANDA) from CMD_NOTA where $in_round")
  [ "$documents" = "$tabs/$tabs" ] || fail "documents/tabs $documents for $tabs tabs"
  [ "$items" = $((3 * tabs)) ] || fail "$items items in $tabs tabs"
  [ "$marked" -ge $((3 * tickets)) ] && [ "$marked" -le $((3 * (tickets + clients))) ] ||
    fail "$tickets tickets answered 777, $marked items marked as sent"
  cozinha=$(spool_files COZINHA) bar=$(spool_files BAR)
  [ "$cozinha" -ge "$tickets" ] && [ "$bar" -ge "$tickets" ] && [ "$cozinha" = "$bar" ] &&
    [ "$cozinha" -le $((tickets + clients)) ] || fail "$tickets tickets, spool files COZINHA $cozinha BAR $bar"
  take_spool_files

  read -r rate tab_rate cpu p50 p99 max < <(awk -v i="$inserts" -v s="$(value seconds "$out")" \
    -v c=$((cpu1 - cpu0)) -v t="$ticks" -v p50="$(value p50_us "$out")" -v p99="$(value p99_us "$out")" \
    -v mx="$(value max_us "$out")" \
    'BEGIN { printf "%.1f %.1f %.3f %.2f %.2f %.2f\n", 3 * i / s, i / s, 1000 * c / t / (3 * i), p50 / 1000,
             p99 / 1000, mx / 1000 }')
  printf '%5d %9s %8s %12s %9s %9s %9s  %s\n' "$round" "$rate" "$tab_rate" "$cpu" "$p50" "$p99" "$max" "$load"
  items_rates+=("$rate") tab_rates+=("$tab_rate") cpus+=("$cpu") p50s+=("$p50") p99s+=("$p99")
done
printf '%5s %9s %8s %12s %9s %9s\n' median "$(printf '%s\n' "${items_rates[@]}" | median)" \
  "$(printf '%s\n' "${tab_rates[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)" \
  "$(printf '%s\n' "${p50s[@]}" | median)" "$(printf '%s\n' "${p99s[@]}" | median)"
echo "tab tables after the run: CMD_NOTA $(sql 'select count(*) from CMD_NOTA') rows, CMD_ITEM $(sql 'select count(*) from CMD_ITEM') rows"
