# Sourced by the benchmark scripts: starts the server executable on the demo store the way
# scripts/run does (SQLite demo data from tools/demo/setup-demo-data, the cloud stand-in with its
# demo folder, the same ini switches) in a folder of its own.
#
#   start_demo_store <build dir> <work folder>
# Sets: data (the data folder), port (the server's), server (its pid), base (its REST address).
# The caller's `pids` array gets the pids to end; the caller's trap ends them.

# A work folder for the run; at exit the processes in `pids` are ended and the folder removed.
begin_work() {
  work=$(mktemp -d)
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}

# Stops the run unless each program was built: require_programs <build dir> <program>...
require_programs() {
  local build=$1 program
  shift
  for program in "$@"; do
    [ -x "$build/$program" ] || { echo "build $program in $build first" >&2; exit 1; }
  done
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_demo_store() {
  local build=$1 work=$2 root cloud_port
  root=$(pwd)
  data="$work/var"
  tools/demo/setup-demo-data "$data" >/dev/null
  "$build/tools/cloud/vorn_cloud_stub" --port 0 --data "$root/tools/cloud/demo" >"$work/cloud.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q '^LISTENING' "$work/cloud.out" 2>/dev/null && break; sleep 0.1; done
  cloud_port=$(sed -n 's/^LISTENING //p' "$work/cloud.out")
  [ -n "$cloud_port" ] || { cat "$work/cloud.out" >&2; return 1; }
  cat >"$data/VornServer05.ini" <<INI
[CONFIG]
Vorn_URL=http://127.0.0.1:$cloud_port/getdadosfuncao/
Vorn_URL_JSON=http://127.0.0.1:$cloud_port/getdadosjson/
ConexaoIP=SIM
LogDisp=NAO
NoAuthAllowed=NAO
CloseSessionAfterInvocationActive=SIM
CloseSessionAfterInvocationSingle=NAO
INI
  port=$(free_port)
  "$build/vornserver05" --data-dir "$data" --port "$port" --bind 127.0.0.1 >"$work/server.out" 2>&1 &
  server=$!
  pids+=($server)
  base="http://127.0.0.1:$port/datasnap/rest"
  for _ in $(seq 1 150); do
    curl -sf -u admin:admin "$base/TFacadePadrao/EchoString/ONLINE" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  cat "$work/server.out" >&2
  return 1
}

# The build must be a measurable one.
require_release_build() {
  local build_type
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
  case "$build_type" in
    Release | RelWithDebInfo) ;;
    *) echo "$1 is a '$build_type' build; measure a Release or RelWithDebInfo build" >&2; return 1 ;;
  esac
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
