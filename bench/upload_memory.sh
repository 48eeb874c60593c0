#!/usr/bin/env bash
# Peak memory of `ovra publishtestrecord` with OVRA_UPLOAD_CONCURRENCY over large files, into the
# minimal loopback sink (bench/upload_sink.cpp):
#
#   eight JUnit XML files of 200 MiB each (BENCH_BIG_MIB and BENCH_BIG_FILES to change), sent with
#   N = 1, 4 and 16, each without a trace and traced to a file (NIMBRA_TRACE)
#
# Each row gives the wall time and the plug-in's peak resident set (GNU time) and checks that every
# file was uploaded and, when traced, that the trace file holds every record body. Target: the
# peak of every row at most 1.1 x the largest file + 64 MiB (the bytes the files in flight may hold
# together).
#
# Usage: bench/upload_memory.sh [BUILD_DIR]   (default: build; needs build/ovra and build/bench/*)
set -euo pipefail
build=${1:-build}
mib=${BENCH_BIG_MIB:-200}
count=${BENCH_BIG_FILES:-8}
ovra="$build/ovra"
sink="$build/bench/upload_sink"
files="$build/bench/result_files"
. "$(dirname "$0")/lib.sh"
need "$ovra" "$sink" "$files"
need_tools /usr/bin/time

tmp=$(mktemp -d)
trap 'stop_servers; rm -rf "$tmp"' EXIT

start_server sink "$tmp/sink.out" "$sink"
base=$BASE

echo "Preparing $count files of $mib MiB in $tmp ..."
mkdir -p "$tmp/big"
"$files" junit "$tmp/big/r1.xml" "$mib"
for i in $(seq 2 "$count"); do cp "$tmp/big/r1.xml" "$tmp/big/r$i.xml"; done
size=$(stat -c %s "$tmp/big/r1.xml")

logged_in "$tmp/config"
session_env ovra_env "$base"

limit_kb=$(peak_limit_kb "$size" 64)
worst=0
# row N TRACED: one run over every file; a table row, and the worst peak / limit so far in `worst`.
row() {
  local n=$1 traced=$2 name trace=() uploaded
  name="N=$n, $([ "$traced" = 1 ] && echo 'traced to a file' || echo 'no trace')"
  rm -f "$tmp/trace.log"
  [ "$traced" = 1 ] && trace=(NIMBRA_TRACE="$tmp/trace.log")
  timed "$name" "${ovra_env[@]}" "${trace[@]}" OVRA_UPLOAD_CONCURRENCY="$n" "$ovra" publishtestrecord \
    --filelocation "$tmp/big/*.xml" "${RECORD_ARGS[@]}"
  uploaded=$(uploaded)
  [ "$uploaded" = "$count" ] || { echo "upload_memory.sh: $name uploaded $uploaded of $count files" >&2; exit 1; }
  if [ "$traced" = 1 ]; then
    local bodies
    bodies=$(grep -c '^Body:  {"contents":' "$tmp/trace.log" || true)
    [ "$bodies" = "$count" ] || { echo "upload_memory.sh: $name traced $bodies of $count bodies" >&2; exit 1; }
    rm -f "$tmp/trace.log"
  fi
  table_row "$name" "$WALL" "$RSS"
  worst=$(awk -v w="$worst" -v r="$RSS" -v l="$limit_kb" 'BEGIN { v = r / l; printf "%.2f", (v > w ? v : w) }')
}

echo
echo "$count files of $((size / 1048576)) MiB ($size bytes each), OVRA_UPLOAD_CONCURRENCY:"
for n in 1 4 16; do
  row "$n" 0
  row "$n" 1
done

echo
echo "Targets:"
printf '  worst peak / (1.1 x file + 64 MiB)    %5s  (target <= 1.00) %s\n' "$worst" "$(verdict "$worst" '<=' 1)"
