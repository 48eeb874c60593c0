#!/usr/bin/env bash
# Uploads of test results with `ovra publishtestrecord`, side by side with what a user would do
# with standard tools, all into one minimal loopback sink (bench/upload_sink.cpp) in one run:
#
#   one JUnit XML of 256 MiB (BENCH_MIB to change):
#     curl -T body.json           the raw transfer of a ready record body
#     base64 | curl -T -          the record built on the fly, no check
#     xmllint --stream && ...     the same after a streaming well-formedness check
#     ovra publishtestrecord      check, encode and upload
#     the same with OVRA_REPORT_FILE  plus the size, digest and test counts of the run's report,
#                                 next to one more run without it
#   the XML check alone: base::CheckXml against xmllint --noout --stream
#   1,000 files of 4 KiB (BENCH_FILES to change):
#     a shell loop calling curl once per file, one `curl -K` process over one connection,
#     ovra publishtestrecord over the wildcard
#   the same files with OVRA_UPLOAD_CONCURRENCY=1 and 8, and into a sink that holds each answer for
#   BENCH_DELAY_MS (default 20) ms: one `curl -K` process, then N = 1, 8 and 16; every row checks
#   that the sink answered every request
#
# Wall time is measured around each command; peak memory is the largest resident set of any
# process of the command (GNU time). Targets are printed as ratios.
#
# Usage: bench/uploads.sh [BUILD_DIR]   (default: build; needs build/ovra and build/bench/*)
set -euo pipefail
build=${1:-build}
mib=${BENCH_MIB:-256}
count=${BENCH_FILES:-1000}
ovra="$build/ovra"
sink="$build/bench/upload_sink"
files="$build/bench/result_files"
. "$(dirname "$0")/lib.sh"
need "$ovra" "$sink" "$files"
need_tools curl xmllint base64 /usr/bin/time

tmp=$(mktemp -d)
trap 'stop_servers; rm -rf "$tmp"' EXIT

start_server sink "$tmp/sink.out" "$sink"
base=$BASE
export url="$base/dlms/v3/toolchainids/bench/buildartifacts/bench/builds/1/results"

# The inputs, and the record bodies as the service receives them, for the peers that send ready
# bodies.
echo "Preparing inputs in $tmp ..."
record_inputs "$files" "$mib" "$count"
curl_config "$url" >"$tmp/curl.cfg"

# The plug-in's session: logged in, a toolchain, discovery answered by the sink.
logged_in "$tmp/config"
session_env ovra_env "$base"
curl_post

echo
echo "One JUnit XML of $((size / 1048576)) MiB ($size bytes), tracing off:"
measure 'curl -T body.json (ready body)' "${CURL_POST[@]}" -o /dev/null -T "$tmp/big/body.json" "$url"
measure 'base64 | curl -T -' bash -c 'record_body "$big" junit.xml | post - "$url"'
measure 'xmllint --stream && base64 | curl' bash -c 'xmllint --noout --stream "$big" && record_body "$big" junit.xml | post - "$url"'
checked=$WALL
measure 'ovra publishtestrecord' "${ovra_env[@]}" "$ovra" publishtestrecord --filelocation "$big" "${RECORD_ARGS[@]}"
ovra_big=$WALL ovra_rss=$RSS
[ "$(uploaded)" = 1 ] || { echo "uploads.sh: ovra did not upload the file:" >&2; cat "$tmp/out.txt" >&2; exit 1; }
measure 'ovra publishtestrecord, report on' "${ovra_env[@]}" OVRA_REPORT_FILE="$tmp/report.jsonl" "$ovra" \
  publishtestrecord --filelocation "$big" "${RECORD_ARGS[@]}"
ovra_report=$WALL
[ "$(uploaded)" = 1 ] || { echo "uploads.sh: ovra did not upload the file with the report on" >&2; exit 1; }
grep -q '"sha256":"[0-9a-f]\{64\}"' "$tmp/report.jsonl" || { echo "uploads.sh: no digest in the report" >&2; exit 1; }
# The first run above reads the file cold; the report row is set against a second run without it.
measure 'ovra publishtestrecord, report off' "${ovra_env[@]}" "$ovra" publishtestrecord --filelocation "$big" \
  "${RECORD_ARGS[@]}"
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
measure 'shell loop, curl per file' bash -c 'for b in "$0"/bodies/*.json; do post "$b" "$url" || exit 1; done' "$tmp"
loop=$WALL
measure 'curl -K (one connection)' "${CURL_POST[@]}" -K "$tmp/curl.cfg"
curlk=$WALL
measure 'ovra publishtestrecord' "${ovra_env[@]}" "$ovra" publishtestrecord --filelocation "$tmp/small/*.xml" "${RECORD_ARGS[@]}"
ovra_small=$WALL
[ "$(uploaded)" = "$count" ] || { echo "uploads.sh: ovra uploaded $(uploaded) of $count files" >&2; exit 1; }

count_posts() { curl -sS "$1/_sink/count" | sed 's/[^0-9]//g'; }
# measure_counted NAME SINK_BASE COMMAND...: measure, then check that the sink answered $count POSTs.
measure_counted() {
  local name=$1 at=$2
  shift 2
  local before after
  before=$(count_posts "$at")
  measure "$name" "$@"
  after=$(count_posts "$at")
  [ $((after - before)) = "$count" ] || { echo "uploads.sh: $name: the sink answered $((after - before)) of $count requests" >&2; exit 1; }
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
echo "Targets:"
r=$(ratio "$ovra_big" "$checked")
printf '  big file wall / checked pipeline     %6s  (target <= 0.50) %s\n' "$r" "$(verdict "$r" '<=' 0.5)"
r=$(ratio "$ovra_report" "$ovra_again")
printf '  big file wall, report on / off       %6s  (the digest and counts; no target)\n' "$r"
limit_kb=$(peak_limit_kb "$size" 32)
r=$(ratio "$ovra_rss" "$limit_kb")
printf '  big file peak / (1.1 x size + 32 MiB) %5s  (target <= 1.00) %s\n' "$r" "$(verdict "$r" '<=' 1)"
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
