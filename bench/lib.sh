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

# The helpers below work in the script's scratch folder, $tmp (each script makes it): a timed
# command's standard output goes to $tmp/out.txt, its standard error to $tmp/err.txt and GNU
# time's report to $tmp/time.txt.

# seconds_between START END: the seconds between two `date +%s%N` readings, three decimals.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

# mean_ns N COMMAND...: the mean wall nanoseconds of N runs of COMMAND, one after the other in one
# loop so that the machine's state is the same for each (its output dropped, a failure ignored).
mean_ns() {
  local n=$1 start end i
  shift
  start=$(date +%s%N)
  for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $(((end - start) / n))
}

# timed NAME COMMAND...: runs COMMAND (a program, not a function) under GNU time; sets WALL (wall
# seconds, three decimals) and RSS (the largest resident set of any of its processes, kB). A
# command that fails ends the script with what it wrote.
timed() {
  local name=$1 start end
  shift
  start=$(date +%s%N)
  if ! /usr/bin/time -v -o "$tmp/time.txt" "$@" >"$tmp/out.txt" 2>"$tmp/err.txt"; then
    echo "${0##*/}: $name failed:" >&2
    cat "$tmp/out.txt" "$tmp/err.txt" >&2
    exit 1
  fi
  end=$(date +%s%N)
  WALL=$(seconds_between "$start" "$end")
  RSS=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time.txt")
}

# mib KB: kB as MiB.
mib() { awk -v k="$1" 'BEGIN { print k / 1024 }'; }

# table_row NAME SECONDS KB: a row of a script's table, the name ROW_WIDTH wide (default 34).
table_row() { printf "  %-${ROW_WIDTH:-34}s %9s s %9.1f MiB\n" "$1" "$2" "$(mib "$3")"; }

# measure NAME COMMAND...: timed, then its table row.
measure() {
  timed "$@"
  table_row "$1" "$WALL" "$RSS"
}

# uploaded: how many files the last timed ovra run says it uploaded.
uploaded() { grep -c '^ovra: Successfully uploaded ' "$tmp/out.txt" || true; }

# ratio A B: A / B, two decimals. verdict VALUE OP TARGET (OP: <= or >=): "met" or "MISSED".
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v t="$3" -v op="$2" 'BEGIN { ok = (op == "<=") ? v <= t : v >= t; print ok ? "met" : "MISSED" }'; }

# peak_limit_kb SIZE MIB: the memory an upload of a SIZE-byte file may use, 1.1 x SIZE + MIB MiB, in kB.
peak_limit_kb() { awk -v s="$1" -v m="$2" 'BEGIN { printf "%.0f", (1.1 * s + m * 1048576) / 1024 }'; }

# logged_in DIR: DIR becomes a host configuration folder with a signed-in session.
logged_in() {
  mkdir -p "$1"
  printf '{"IAMToken":"Bearer bench"}\n' >"$1/config.json"
}

# session_env ARRAY BASE [NAME=VALUE...]: sets ARRAY to the environment of a plug-in run, as an
# `env -i` command: the session in $tmp/config (logged_in), discovery answered at BASE, a
# toolchain, and the variables given.
session_env() {
  local -n into=$1
  local base=$2
  shift 2
  into=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$tmp" NIMBRA_CONFIG_HOME="$tmp/config"
    OVRA_BROKER_URL_PROD="$base" OVRA_BROKER_URL_DEV="$base" OVRA_BROKER_URL_STAGING="$base" TOOLCHAIN_ID=bench "$@")
}

# The arguments of every timed `publishtestrecord` after its --filelocation.
RECORD_ARGS=(--type unittest --logicalappname bench --buildnumber 1)

# record_body FILE NAME: the record body the service receives for FILE uploaded as NAME, on
# standard output, stamped RECORD_STAMP. record_inputs sets the stamp and exports both, so that
# timed `bash -c` pipelines can build bodies.
record_body() {
  printf %s '{"contents":"'
  base64 -w0 "$1"
  printf '","contents_type":"application/xml","custom_metadata":{"event_source":"OVRA_CLI"},"lifecycle_stage":"unittest","test_artifact":"%s","timestamp":"%s"}' "$2" "$RECORD_STAMP"
}

# record_inputs FILES MIB COUNT: with the file maker FILES, in $tmp: big/junit.xml of MIB MiB and
# COUNT files of 4 KiB in small/, each also as its record body (big/body.json, bodies/NAME.json);
# sets and exports big (the large file) and RECORD_STAMP, sets size (the large file's bytes).
record_inputs() {
  local maker=$1 f
  export RECORD_STAMP
  RECORD_STAMP=$(date +%Y-%m-%dT%H:%M:%S%:z)
  export -f record_body
  mkdir -p "$tmp/big" "$tmp/small" "$tmp/bodies"
  "$maker" junit "$tmp/big/junit.xml" "$2"
  "$maker" small "$tmp/small" "$3" 4096
  export big="$tmp/big/junit.xml"
  size=$(stat -c %s "$big")
  record_body "$big" junit.xml >"$tmp/big/body.json"
  for f in "$tmp"/small/*.xml; do record_body "$f" "${f##*/}" >"$tmp/bodies/${f##*/}.json"; done
}

# curl_config URL: a `curl -K` configuration that uploads every body in $tmp/bodies to URL.
curl_config() {
  local b
  for b in "$tmp"/bodies/*.json; do printf 'url = "%s"\nupload-file = "%s"\noutput = "/dev/null"\n' "$1" "$b"; done
}

# curl_post: sets CURL_POST to curl with the options of a record upload (and the words of
# CURL_TLS, the https options, if any), and exports post for timed `bash -c` commands.
# post FILE URL: uploads FILE (- for standard input) to URL, the answer dropped.
curl_post() {
  # shellcheck disable=SC2206  # CURL_TLS is words: "--cacert FILE"
  CURL_POST=(curl -sS -f ${CURL_TLS-} -X POST -H 'Content-Type: application/json' -H 'Authorization: Bearer bench')
  export -f curl_post post
}
post() {
  local CURL_POST
  curl_post
  "${CURL_POST[@]}" -o /dev/null -T "$1" "$2"
}
