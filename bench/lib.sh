# Shell helpers shared by the benchmark scripts (sourced, not run).

# need FILE...: ends the script unless every FILE (a built program) exists.
need() {
  local f
  for f in "$@"; do
    [ -e "$f" ] || { echo "${0##*/}: $f not built (make bench builds it)" >&2; exit 1; }
  done
}

# need_tools TOOL...: ends the script unless every TOOL is on the search path.
need_tools() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "${0##*/}: $t is needed" >&2; exit 1; }
  done
}

# The servers start_server started; stop_servers ends them (the scripts' exit traps call it).
SERVER_PIDS=()
stop_servers() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  SERVER_PIDS=()
}

# start_server NAME OUT PROGRAM...: runs PROGRAM in the background with its standard output in OUT
# (standard error in OUT.err) and waits for its "listening on 127.0.0.1:PORT" line; sets PID and
# BASE (http://127.0.0.1:PORT). A server that never says so ends the script.
start_server() {
  local name=$1 out=$2
  shift 2
  "$@" >"$out" 2>"$out.err" &
  PID=$!
  SERVER_PIDS+=("$PID")
  for _ in $(seq 200); do grep -q listening "$out" 2>/dev/null && break; sleep 0.05; done
  local port
  port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$out")
  [ -n "$port" ] || { echo "${0##*/}: the $name did not start" >&2; cat "$out.err" >&2; exit 1; }
  BASE="http://127.0.0.1:$port"
}
