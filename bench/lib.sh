# Shell helpers shared by the benchmark scripts (sourced, not run).

# start_server NAME OUT PROGRAM...: runs PROGRAM in the background with its standard output in OUT
# (standard error in OUT.err) and waits for its "listening on 127.0.0.1:PORT" line; sets PID and
# BASE (http://127.0.0.1:PORT). A server that never says so ends the script.
start_server() {
  local name=$1 out=$2
  shift 2
  "$@" >"$out" 2>"$out.err" &
  PID=$!
  for _ in $(seq 200); do grep -q listening "$out" 2>/dev/null && break; sleep 0.05; done
  local port
  port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$out")
  [ -n "$port" ] || { echo "${0##*/}: the $name did not start" >&2; cat "$out.err" >&2; exit 1; }
  BASE="http://127.0.0.1:$port"
}
