#!/usr/bin/env bash
# Uploads of test results with `ovra publishtestrecord`, side by side with what a user would do
# with standard tools, all into one minimal loopback sink (bench/upload_sink.cpp) in one run:
#
#   one JUnit XML of 256 MiB (BENCH_MIB to change), over http and over https (the sink serving TLS
#   under a throw-away CA), BENCH_RUNS (default 5) rounds of, one after the other:
#     curl -T body.json           the raw transfer of a ready record body
#     base64 | curl -T -          the record built on the fly, no check
#     xmllint --stream && ...     the same after a streaming well-formedness check
#     ovra publishtestrecord      check, encode and upload
#   each printed as the median wall time and the largest over the smallest of its runs, with the
#   largest peak memory; then, over http, the same with OVRA_REPORT_FILE (the size, digest and test
#   counts of the run's report), next to one more run without it
#   the XML check alone: base::CheckXml against xmllint --noout --stream
#   1,000 files of 4 KiB (BENCH_FILES to change):
#     a shell loop calling curl once per file, one `curl -K` process over one connection,
#     ovra publishtestrecord over the wildcard
#   the same files with OVRA_UPLOAD_CONCURRENCY=1 and 8, and into a sink that holds each answer for
#   BENCH_DELAY_MS (default 20) ms: one `curl -K` process, then N = 1, 8 and 16
#
# Every row checks that the sink answered every request and got every body byte it should, so a
# run that sends less cannot pass as fast. Wall time is measured around each command; peak memory
# is the largest resident set of any process of the command (GNU time). Targets are printed as
# ratios, each beside today's figure.
#
# Today's figures: main at ad758ac, the same script and build type (`make bench`: build/, CMake
# RelWithDebInfo, -O2 -g), 2027-01-04 on the shared 15-core development machine while other
# builds ran (load average 3.7 to 5.7), medians of five runs. The whole program is held in
# memory then, and its http time is bimodal: a second run, at a load of 17, gave http 0.28, 2.65,
# 1.81 (the fast mode in three runs of five) and https 0.65, 3.57, 1.47, the same peaks.
declare -A TODAY=(
  [http.checked]=0.56 [http.raw]=5.77 [http.spread]=1.19 [http.peak]=261.7
  [https.checked]=0.57 [https.raw]=3.27 [https.spread]=1.38 [https.peak]=264.6
)
#
# Usage: bench/uploads.sh [BUILD_DIR]   (default: build; needs build/ovra and build/bench/*)
#        BENCH_OVRA=PROGRAM times that plug-in program instead of BUILD_DIR/ovra, e.g. the static
#        release program (make static: build-release/ovra) with the sink of BUILD_DIR.
set -euo pipefail
build=${1:-build}
mib=${BENCH_MIB:-256}
count=${BENCH_FILES:-1000}
runs=${BENCH_RUNS:-5}
ovra=${BENCH_OVRA:-$build/ovra}
sink="$build/bench/upload_sink"
files="$build/bench/result_files"
. "$(dirname "$0")/lib.sh"
need "$ovra" "$sink" "$files"
need_tools curl xmllint base64 openssl /usr/bin/time

tmp=$(mktemp -d)
trap 'stop_servers; rm -rf "$tmp"' EXIT

start_server sink "$tmp/sink.out" "$sink"
base=$BASE
results="/dlms/v3/toolchainids/bench/buildartifacts/bench/builds/1/results"
export url="$base$results"

# The inputs, and the record bodies as the service receives them, for the peers that send ready
# bodies.
echo "Program: $ovra"
echo "Preparing inputs in $tmp ..."
record_inputs "$files" "$mib" "$count"
curl_config "$url" >"$tmp/curl.cfg"
tls_files "$tmp"
body_bytes=$(record_body_bytes "$big" junit.xml)
small_bytes=$(cat "$tmp"/bodies/*.json | wc -c)

# The plug-in's session: logged in, a toolchain, discovery answered by the sink.
logged_in "$tmp/config"
session_env ovra_env "$base"

# big_run NAME ARRAY COMMAND...: one timed upload of the big file into the sink at $at, checked
# with sink_got; its wall seconds appended to ARRAY, its peak (kB) to ARRAY_rss.
big_run() {
  local name=$1 before
  local -n walls=$2 peaks=${2}_rss
  shift 2
  before=$(sink_count "$at")
  timed "$name" "$@"
  sink_got "$name" "$at" "$before" 1 "$body_bytes"
  walls+=("$WALL")
  peaks+=("$RSS")
}

# big_row SCHEME NAME ARRAY: the row of ARRAY's runs: median wall, max/min, the largest peak.
big_row() {
  local -n walls=$3 peaks=${3}_rss
  printf '  %-5s %-34s %8s s %8s %9.1f MiB\n' "$1" "$2" "$(median "${walls[@]}")" "$(spread "${walls[@]}")" \
    "$(mib "$(largest "${peaks[@]}")")"
}

declare -A big_spread big_peak big_checked big_raw
echo
echo "One JUnit XML of $((size / 1048576)) MiB ($size bytes, record body $body_bytes bytes), $runs rounds:"
printf '  %-40s %8s   %8s %13s\n' '' 'median' 'max/min' 'largest peak'
for scheme in http https; do
  CURL_TLS=
  if [ "$scheme" = https ]; then
    CURL_TLS="--cacert $tmp/ca.pem"
    start_server "https sink" "$tmp/sink-https.out" "$sink" --tls-cert "$tmp/server.pem" --tls-key "$tmp/server.key"
    at="https://${BASE#http://}"
  else
    at=$base
  fi
  export CURL_TLS url="$at$results"
  curl_post
  session_env scheme_env "$at" SSL_CERT_FILE="$tmp/ca.pem"
  raw=() raw_rss=() piped=() piped_rss=() checked=() checked_rss=() ours=() ours_rss=()
  for ((i = 0; i < runs; i++)); do
    big_run 'curl -T body.json' raw "${CURL_POST[@]}" -o /dev/null -T "$tmp/big/body.json" "$url"
    big_run 'base64 | curl -T -' piped bash -c 'record_body "$big" junit.xml | post - "$url"'
    big_run 'xmllint --stream && base64 | curl' checked bash -c \
      'xmllint --noout --stream "$big" && record_body "$big" junit.xml | post - "$url"'
    big_run 'ovra publishtestrecord' ours "${scheme_env[@]}" "$ovra" publishtestrecord --filelocation "$big" \
      "${RECORD_ARGS[@]}"
  done
  big_row "$scheme" 'curl -T body.json (ready body)' raw
  big_row "$scheme" 'base64 | curl -T -' piped
  big_row "$scheme" 'xmllint --stream && base64 | curl' checked
  big_row "$scheme" 'ovra publishtestrecord' ours
  big_checked[$scheme]=$(ratio "$(median "${ours[@]}")" "$(median "${checked[@]}")")
  big_raw[$scheme]=$(ratio "$(median "${ours[@]}")" "$(median "${raw[@]}")")
  big_spread[$scheme]=$(spread "${ours[@]}")
  big_peak[$scheme]=$(mib "$(largest "${ours_rss[@]}")")
done
# The https sink goes; the rows below are over http.
kill "$PID" 2>/dev/null || true
CURL_TLS=
export CURL_TLS url="$base$results"
curl_post

echo
echo "The same file over http, with the run report and without:"
sent 'ovra publishtestrecord, report on' "$base" 1 "$body_bytes" "${ovra_env[@]}" OVRA_REPORT_FILE="$tmp/report.jsonl" \
  "$ovra" publishtestrecord --filelocation "$big" "${RECORD_ARGS[@]}"
ovra_report=$WALL
grep -q '"sha256":"[0-9a-f]\{64\}"' "$tmp/report.jsonl" || { echo "uploads.sh: no digest in the report" >&2; exit 1; }
sent 'ovra publishtestrecord, report off' "$base" 1 "$body_bytes" "${ovra_env[@]}" "$ovra" publishtestrecord \
  --filelocation "$big" "${RECORD_ARGS[@]}"
ovra_again=$WALL

echo
echo "The XML check alone on the same file:"
measure 'xmllint --noout --stream' xmllint --noout --stream "$big"
xmllint_mbs=$(awk -v s="$size" -v t="$WALL" 'BEGIN { printf "%.0f", s / 1e6 / t }')
read -r check_s check_mbs < <("$files" check-xml "$big")
printf '  %-34s %9s s (in process, file in memory)\n' 'base::CheckXml' "$check_s"
printf '  throughput: xmllint %s MB/s, CheckXml %s MB/s\n' "$xmllint_mbs" "$check_mbs"

echo
echo "$count files of 4 KiB:"
sent 'shell loop, curl per file' "$base" "$count" "$small_bytes" bash -c \
  'for b in "$0"/bodies/*.json; do post "$b" "$url" || exit 1; done' "$tmp"
loop=$WALL
sent 'curl -K (one connection)' "$base" "$count" "$small_bytes" "${CURL_POST[@]}" -K "$tmp/curl.cfg"
curlk=$WALL
sent 'ovra publishtestrecord' "$base" "$count" "$small_bytes" "${ovra_env[@]}" "$ovra" publishtestrecord \
  --filelocation "$tmp/small/*.xml" "${RECORD_ARGS[@]}"
ovra_small=$WALL
[ "$(uploaded)" = "$count" ] || { echo "uploads.sh: ovra uploaded $(uploaded) of $count files" >&2; exit 1; }

# measure_counted NAME SINK_BASE COMMAND...: measure, then check that the sink answered $count
# POSTs carrying every small body.
measure_counted() {
  local name=$1 at=$2
  shift 2
  sent "$name" "$at" "$count" "$small_bytes" "$@"
}

echo
echo "$count files of 4 KiB, OVRA_UPLOAD_CONCURRENCY (loopback, no delay):"
measure_counted 'ovra, N=1' "$base" "${ovra_env[@]}" "$ovra" publishtestrecord --filelocation "$tmp/small/*.xml" \
  "${RECORD_ARGS[@]}"
plain1=$WALL
measure_counted 'ovra, N=8' "$base" "${ovra_env[@]}" OVRA_UPLOAD_CONCURRENCY=8 "$ovra" publishtestrecord \
  --filelocation "$tmp/small/*.xml" "${RECORD_ARGS[@]}"
plain8=$WALL

# The same files into a sink that holds every answer for DELAY ms, as a distant service would.
delay=${BENCH_DELAY_MS:-20}
start_server "delayed sink" "$tmp/slow.out" "$sink" --delay-ms "$delay"
slow_pid=$PID
slow=$BASE
session_env slow_env "$slow"
sed "s|$base/|$slow/|" "$tmp/curl.cfg" >"$tmp/slow-curl.cfg"
echo
echo "$count files of 4 KiB into a sink answering each after $delay ms:"
measure_counted 'curl -K (one connection)' "$slow" "${CURL_POST[@]}" -K "$tmp/slow-curl.cfg"
slow_curl=$WALL
for n in 1 8 16; do
  measure_counted "ovra, N=$n" "$slow" "${slow_env[@]}" OVRA_UPLOAD_CONCURRENCY=$n "$ovra" publishtestrecord \
    --filelocation "$tmp/small/*.xml" "${RECORD_ARGS[@]}"
  [ "$(uploaded)" = "$count" ] || { echo "uploads.sh: ovra N=$n uploaded $(uploaded) of $count files" >&2; exit 1; }
  printf -v "slow$n" %s "$WALL"
done
kill "$slow_pid" 2>/dev/null || true

echo
echo "Targets (the big file: medians of $runs runs; today's figures in this script's header):"
for scheme in http https; do
  target_row "$scheme big file wall / checked pipeline" "${big_checked[$scheme]}" "${TODAY[$scheme.checked]}" '<=' 0.50
  target_row "$scheme big file wall / raw curl -T" "${big_raw[$scheme]}" "${TODAY[$scheme.raw]}" '<=' 2.00
  target_row "$scheme big file wall, max / min of $runs runs" "${big_spread[$scheme]}" "${TODAY[$scheme.spread]}" '<=' 1.30
  target_row "$scheme big file largest peak (MiB)" "$(printf %.1f "${big_peak[$scheme]}")" "${TODAY[$scheme.peak]}" '<=' 32
done
r=$(ratio "$ovra_report" "$ovra_again")
printf '  big file wall, report on / off       %6s  (the digest and counts; no target)\n' "$r"
r=$(ratio "$check_mbs" "$xmllint_mbs")
printf '  XML check throughput / xmllint       %6s  (target >= 2.00) %s\n' "$r" "$(verdict "$r" '>=' 2)"
r=$(ratio "$ovra_small" "$curlk")
printf '  small files wall / curl -K           %6s  (target <= 1.50) %s\n' "$r" "$(verdict "$r" '<=' 1.5)"
r=$(ratio "$loop" "$ovra_small")
printf '  shell loop wall / small files wall   %6s  (target >= 10.0) %s\n' "$r" "$(verdict "$r" '>=' 10)"
r=$(ratio "$plain8" "$plain1")
printf '  no delay: N=8 wall / N=1 wall         %5s  (target <= 1.00) %s\n' "$r" "$(verdict "$r" '<=' 1)"
r=$(ratio "$slow1" "$slow8")
printf '  %s ms delay: N=1 wall / N=8 wall     %6s  (target >= 6.00) %s\n' "$delay" "$r" "$(verdict "$r" '>=' 6)"
r=$(ratio "$slow_curl" "$slow8")
printf '  %s ms delay: curl -K wall / N=8 wall %6s\n' "$delay" "$r"
r=$(ratio "$slow1" "$slow16")
printf '  %s ms delay: N=1 wall / N=16 wall    %6s\n' "$delay" "$r"
