#!/usr/bin/env bash
# The tab road on a store with a history: DEVICES waiters' tablets (bench_tab_devices, one thread,
# one keep-alive connection and one loopback source address 127.0.0.<11 + n> per device, so that
# with ConexaoIP=SIM each holds its own pooled connection, as tablets do) each writing tabs of their
# own into the demo store (started as scripts/run does) through TPreAtend: func_InserirComanda of
# three items into a new tab, then the tab's kitchen tickets with func_ImprimirCozinhaS05 (print list
# 1: the two dishes to the printer COZINHA, the drink to BAR, written as spool files), round after
# round on the same server and database file. Prints per round and as medians: items/s (three per
# tab answered "777"), tabs/s, the server's CPU per item (utime + stime of the process from
# /proc/<pid>/stat over the run, divided by the items) and the p50/p99 latency of the requests
# (inserts and tickets together), with the machine's load average beside each round.
#
# Before the server starts, the tab tables are seeded with SEED_ITEMS settled items (three per
# document) of the 365 days before today: about a year of a busy store. Their tab numbers are those
# the devices then open (the first 400 of every device and round, 20 documents of history each), as
# a store's tab cards come back every day.
#
# After each round the database is checked: every tab of the round holds one open document and its
# three items once (item numbers 1 to 3), the items stored are those answered (plus at most one tab
# per device still in flight when the time is up), and the items of every tab whose ticket was
# answered are marked as sent to the kitchen; two spool files (COZINHA and BAR) per ticket.
#
# Usage: bench/tabs/run_tab_bench.sh <build dir> [seconds per run, default 10] [rounds, default 5]
#   DEVICES (default 8)         concurrent devices (at most 9: tab numbers 100000 per device in a round)
#   SEED_ITEMS (default 1000000) settled items of earlier days seeded first (0: none)
#   The build must be Release or RelWithDebInfo with vornserver05, vorn_cloud_stub and
#   bench_tab_devices built (-DVORN_BENCH=ON).
#
# Measured (RelWithDebInfo, 8 devices, 8 s x 3 rounds, 1,000,000 seeded items, 8 CPUs of a virtual
# machine shared with other builds, ext4 without a journal; per round, then the median):
#   before the tab indexes            3 items/s, 330-370 ms CPU per item, p99 6.3-7.5 s
#   2026-12-15, load 3.5-4.0     2892 / 3110 / 2879 items/s, 0.562 / 0.535 / 0.579 ms CPU per item,
#                                p99 9.8 / 9.5 / 10.7 ms; median 2892 items/s, 0.562 ms, p99 9.8 ms
#   Where the CPU goes (perf, same run): the two spool files of each ticket (create, write, fsync,
#   rename) ~30 %, the tab insert ~25 % (its commit ~6 %), the ticket's reads ~12 % (each read
#   transaction of a connection reloads the pages another connection's write made stale), the
#   kitchen mark's commit ~6 %, the replies ~5 %.
#   2026-12-15, later, spool files as unnamed files linked when flushed: the tree before and after
#   built side by side and run in turn, 8 runs each (load 1.8-5.0, a noisy day): median of the runs'
#   medians before 2768 items/s, 0.634 ms CPU per item, p99 10.0 ms; after 2799 items/s, 0.619 ms,
#   p99 10.1 ms (the runs spread 0.47-1.09 ms either way). Spool files now ~29 % of the CPU (fsync
#   14 %, link 6 %, creation 4 %), the insert 25 %, the kitchen mark 14 %, the ticket's reads 11 %.
#   An fsync of a new small file costs 0.22-0.25 ms of CPU on this file system (8 writers at once).
#   2026-12-15, evening, the same tree, load 1.9-4.6, 16 runs (4 of them of the build below with
#   nothing switched off): run medians 0.486-0.767 ms CPU per item (median 0.559), 2,240-4,040
#   items/s, p99 6.3-11 ms. What durability costs here, from a build for the purpose (not kept) in which the
#   flushes could be switched off, the four forms run in turn, 4 runs each, median of the run
#   medians: as built 0.546 ms per item; without the spool files' fsync 0.411; without the
#   database's syncs 0.57 (the group commit then groups less); with neither 0.369. So on this
#   machine the road without any flush costs about the 0.40 ms that is its goal, and each ticket's
#   two flushed spool files add about 0.135 ms per item (19 context switches per tab, a quarter of
#   the CPU samples in the hypervisor's interrupt enabling). Tried and not kept: writing a ticket's
#   spool files together (all written, then all flushed, then all linked): 0.679 against 0.706 ms
#   in 8 runs each, the same context switches and fsyncs per tab, within the noise.
#   2026-12-15, night, the final tree of the day (groups of transactions bounded in time), load
#   1.9-4.4, 6 runs: run medians 2,173-2,903 items/s, 0.561-1.016 ms CPU per item (median 0.70),
#   p99 9.0-12.3 ms. With the hand-on of open transactions switched off (a build for the purpose),
#   in turn: 1,240-1,398 items/s, 0.70-1.00 ms, p99 17.8-19.0 ms; see bench/README.md.
#   2026-12-16, the writer without the record and kitchen prints checked before their mark, in turn
#   with the tree before (load 1-5, 6 runs each): median 2,818 items/s (before 2,815), 0.597 ms CPU
#   per item (0.580), p99 8.3-11.6 ms (7.8-10.3).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath "${1:?usage: run_tab_bench.sh <build dir> [seconds] [rounds]}")
seconds=${2:-10}
rounds=${3:-5}
clients=${DEVICES:-8}
seed_items=${SEED_ITEMS:-1000000}
[ "$clients" -ge 1 ] && [ "$clients" -le 9 ] ||
  { echo "1 to 9 devices (tab numbers: 100000 per device in a round)" >&2; exit 1; }

command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed (apt-get install sqlite3)" >&2; exit 1; }
source bench/lib/demo_store.sh
require_release_build "$build"
require_programs "$build" vornserver05 tools/cloud/vorn_cloud_stub bench/tabs/bench_tab_devices

begin_work

# The demo store's databases, then the history of the tab tables (written before the server opens
# the file; durability is not needed for a seed).
tools/demo/setup-demo-data "$work/var" >/dev/null
database="$work/var/db/BancoTarkoMatriz.db"
sql() { sqlite3 -cmd '.timeout 10000' "$database" "$@"; }
if [ "$seed_items" -gt 0 ]; then
  seed_start=$(date +%s.%N)
  documents=$(((seed_items + 2) / 3))
  # Document k of the seed belongs to tab round*1000000 + device*100000 + sequence, for the rounds
  # 0 (the warm-up) to $rounds, the devices 1 to 8 and the sequences 1 to 400, in turn.
  sql "PRAGMA synchronous=OFF;
    BEGIN;
    CREATE TEMP TABLE seed_base AS SELECT coalesce(max(DOCUMENTO), 0) AS doc FROM CMD_NOTA;
    WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < $documents - 1)
    INSERT INTO CMD_NOTA (DOCUMENTO, NUM_COMANDA, CHK_BAIXA, CHK_CANCELADO, CUPOM, MESA, DATA, HORA, COD_LOJA,
                          HORA_FINAL)
    SELECT (SELECT doc FROM seed_base) + 1 + i,
           (i / 3200 % ($rounds + 1)) * 1000000 + (i / 400 % 8 + 1) * 100000 + i % 400 + 1,
           'T', 'F', 1 + i, 1 + i % 40,
           date('now', 'localtime', '-' || (365 - i * 365 / $documents) || ' days') || ' 00:00:00',
           '1900-01-01 ' || time(39600 + i % 39600, 'unixepoch'), 1,
           date('now', 'localtime', '-' || (365 - i * 365 / $documents) || ' days') || ' ' ||
             time(41400 + i % 39600, 'unixepoch')
    FROM k;
    INSERT INTO CMD_ITEM (DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, VLR_PRECO, VLR_TOTAL, ACRESCIMO,
                          CHK_BAIXA, CHK_CANCELADO, COD_VEND, STS_IMP_ITENS, DATA, HORA, COD_LOJA,
                          FLG_STATUS_PREPARO)
    SELECT n.DOCUMENTO, j.num_item, n.NUM_COMANDA, j.cod_prod, j.qtde, j.preco, j.qtde * j.preco, 0,
           'T', 'F', 1, 'T', n.DATA, n.HORA, 1, 'E'
    FROM CMD_NOTA n
    CROSS JOIN (SELECT 1 AS num_item, 1 AS cod_prod, 1 AS qtde, 25.90 AS preco
                UNION ALL SELECT 2, 3, 1, 14.00 UNION ALL SELECT 3, 2, 2, 6.50) j
    WHERE n.DOCUMENTO > (SELECT doc FROM seed_base)
      AND (n.DOCUMENTO - (SELECT doc FROM seed_base) - 1) * 3 + j.num_item <= $seed_items
    ORDER BY n.DOCUMENTO, j.num_item;
    COMMIT;"
  echo "seeded $seed_items items in $documents documents (tab tables: $(sql 'select count(*) from CMD_ITEM') items)" \
    "in $(awk -v a="$seed_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }') s"
fi

start_demo_store "$build" "$work"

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

# The spool files of a printer written so far. They stay until the end of the run: on an ext4 file
# system without a journal (this machine's) a new file skips every inode freed in the last minutes,
# so taking thousands away between rounds would make each round pay for the bench's own deletions
# (a print driver takes one ticket at a time, at a store's pace).
spool_files() { find "$data" -name "*_$1_*.tmp" | wc -l; }

# One tab by hand, then a short warm-up (tabs from 100001 on, clear of the demo tabs).
reply=$(curl -s -u admin:admin -H 'Content-Type: text/plain;charset=UTF-8' --data-binary \
  '[[{"NUM_COMANDA":"99001","CHK_BAIXA":"F","MESA":"1"}],[{"COD_PROD":"1","VLR_QTDE":"1","VLR_PRECO":"25.90","VLR_TOTAL":"25.90","CHK_BAIXA":"F"},{"COD_PROD":"2","VLR_QTDE":"1","VLR_PRECO":"6.50","VLR_TOTAL":"6.50","CHK_BAIXA":"F"}]]' \
  "$base/TPreAtend/func_InserirComanda/M")
[ "$reply" = '{"result":["777"]}' ] || { echo "the model tab was answered: $reply" >&2; exit 1; }
reply=$(curl -s -u admin:admin "$base/TPreAtend/func_ImprimirCozinhaS05/M/0/99001/1")
[ "$reply" = '{"result":["777"]}' ] || { echo "the model kitchen ticket was answered: $reply" >&2; exit 1; }
[ "$(spool_files COZINHA)/$(spool_files BAR)" = 1/1 ] || { echo "the model ticket wrote no spool files" >&2; exit 1; }
"$build/bench/tabs/bench_tab_devices" --port "$port" --devices "$clients" --seconds 2 --base 0 \
  >"$work/warm.out" 2>&1 || { cat "$work/warm.out" >&2; exit 1; }
grep -q '^TABS .* bad=0 ' "$work/warm.out" || { cat "$work/warm.out" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
value() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
fail() { echo "round $round: $*" >&2; exit 1; }

echo "tab road (3 items, then the kitchen tickets): $clients devices, ${seconds}s per run, $rounds rounds," \
  "$(nproc) CPUs, $(sql 'select count(*) from CMD_ITEM') items stored"
printf '%5s %9s %8s %12s %9s %9s %9s  %s\n' round "items/s" "tabs/s" "cpu/item ms" "p50 ms" "p99 ms" "max ms" \
  "load avg"
items_rates=() tab_rates=() cpus=() p50s=() p99s=()
for round in $(seq 1 "$rounds"); do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  low=$((round * 1000000)) high=$((round * 1000000 + 999999))
  first_document=$(sql "select coalesce(max(DOCUMENTO), 0) + 1 from CMD_NOTA")
  cozinha0=$(spool_files COZINHA) bar0=$(spool_files BAR)
  cpu0=$(cpu_ticks)
  "$build/bench/tabs/bench_tab_devices" --port "$port" --devices "$clients" --seconds "$seconds" --base "$low" \
    >"$work/tabs.out" 2>&1 || { cat "$work/tabs.out" >&2; exit 1; }
  cpu1=$(cpu_ticks)
  out=$(grep '^TABS inserts=' "$work/tabs.out") || { cat "$work/tabs.out" >&2; exit 1; }
  inserts=$(value inserts "$out") tickets=$(value tickets "$out")
  [ "$(value bad "$out")" = 0 ] || { cat "$work/tabs.out" >&2; exit 1; }

  # The round's tabs: their numbers, in documents opened during the round (the seeded history of
  # the same numbers is settled and older).
  in_round="NUM_COMANDA between $low and $high and DOCUMENTO >= $first_document"
  read -r tabs items marked < <(sql -separator ' ' "select count(distinct NUM_COMANDA), count(*),
    sum(STS_IMP_ITENS = 'T') from CMD_ITEM where $in_round")
  # Each device finishes the tab in hand: stored tabs and answered inserts agree.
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
  cozinha=$(($(spool_files COZINHA) - cozinha0)) bar=$(($(spool_files BAR) - bar0))
  [ "$cozinha" -ge "$tickets" ] && [ "$bar" -ge "$tickets" ] && [ "$cozinha" = "$bar" ] &&
    [ "$cozinha" -le $((tickets + clients)) ] || fail "$tickets tickets, spool files COZINHA $cozinha BAR $bar"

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
