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

# timed_status COMMAND...: runs COMMAND (a program, not a function) under GNU time; sets STATUS
# (its exit status), WALL (wall seconds, three decimals) and RSS (the largest resident set of any
# of its processes, kB).
timed_status() {
  local start end
  start=$(date +%s%N)
  STATUS=0
  /usr/bin/time -v -o "$tmp/time.txt" "$@" >"$tmp/out.txt" 2>"$tmp/err.txt" || STATUS=$?
  end=$(date +%s%N)
  WALL=$(seconds_between "$start" "$end")
  RSS=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time.txt")
}

# timed NAME COMMAND...: timed_status, but a command that fails ends the script with what it wrote.
timed() {
  local name=$1
  shift
  timed_status "$@"
  if [ "$STATUS" != 0 ]; then
    echo "${0##*/}: $name failed:" >&2
    cat "$tmp/out.txt" "$tmp/err.txt" >&2
    exit 1
  fi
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
  # As the plug-in writes it: Z for UTC, so that a ready body is as long as the plug-in's.
  RECORD_STAMP=$(date +%Y-%m-%dT%H:%M:%S%:z | sed 's/+00:00$/Z/')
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

# tls_files DIR: a throw-away CA (DIR/ca.pem) and a certificate for 127.0.0.1 signed by it
# (DIR/server.pem, DIR/server.key), for the sink's https rows.
tls_files() {
  (
    cd "$1"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=ovra bench CA'
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1'
    printf 'subjectAltName=IP:127.0.0.1\n' >ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext
  ) >/dev/null 2>&1 || { echo "${0##*/}: openssl could not make the test certificates" >&2; exit 1; }
}

# sink_count BASE: "POSTS BYTES", the requests the sink at BASE answered so far and the body bytes
# they carried (bench/upload_sink.cpp); the sink is asked over plain http or, for an https sink,
# with CURL_TLS.
sink_count() {
  # shellcheck disable=SC2086  # CURL_TLS is words: "--cacert FILE"
  curl -sS ${CURL_TLS-} "$1/_sink/count" | sed -n 's/^{"posts":\([0-9]*\),"bytes":\([0-9]*\)}$/\1 \2/p'
}

# record_body_bytes FILE NAME: the bytes of record_body FILE NAME, without encoding FILE.
record_body_bytes() {
  local wrapper
  wrapper=$(record_body /dev/null "$2" | wc -c)
  echo $((wrapper + ($(stat -c %s "$1") + 2) / 3 * 4))
}

# sink_got NAME BASE BEFORE POSTS BYTES: ends the script unless the sink at BASE answered POSTS
# more requests carrying BYTES more body bytes than BEFORE (a sink_count taken before the run), so
# that a run that sent less, more or nothing cannot pass as fast.
sink_got() {
  local name=$1 at=$2 before=$3 posts=$4 bytes=$5 p0 b0 p1 b1
  read -r p0 b0 <<<"$before"
  read -r p1 b1 <<<"$(sink_count "$at")"
  if [ "$((p1 - p0))" != "$posts" ] || [ "$((b1 - b0))" != "$bytes" ]; then
    echo "${0##*/}: $name: the sink got $((p1 - p0)) requests of $((b1 - b0)) body bytes, not $posts of $bytes" >&2
    cat "$tmp/out.txt" "$tmp/err.txt" >&2 2>/dev/null || true
    exit 1
  fi
}

# median V...: the median of the numbers (the mean of the middle two for an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# spread V...: the largest of the numbers over the smallest, two decimals.
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f", (lo > 0 ? hi / lo : 0) }'; }
# largest V...: the largest of the numbers.
largest() { printf '%s\n' "$@" | sort -g | tail -n 1; }

# target_row NAME VALUE TODAY OP TARGET: a row of a Targets table, today's figure (measured on
# main before the change, as the script's header says) beside the value of this run.
target_row() {
  printf '  %-44s %8s  (today %8s; target %s %s) %s\n' "$1" "$2" "$3" "$4" "$5" "$(verdict "$2" "$4" "$5")"
}

# sent NAME AT POSTS BYTES COMMAND...: measure, then sink_got (POSTS requests of BYTES body bytes
# answered by the sink at AT).
sent() {
  local name=$1 at=$2 posts=$3 bytes=$4 before
  shift 4
  before=$(sink_count "$at")
  measure "$name" "$@"
  sink_got "$name" "$at" "$before" "$posts" "$bytes"
}
