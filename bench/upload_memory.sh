#!/usr/bin/env bash
# Peak memory and wall time of `ovra publishtestrecord` with OVRA_UPLOAD_CONCURRENCY over large
# files, into the minimal loopback sink (bench/upload_sink.cpp):
#
#   eight JUnit XML files of 200 MiB each (BENCH_BIG_MIB and BENCH_BIG_FILES to change), sent with
#   N = 1, 4 and 16, each without a trace and traced to a file (NIMBRA_TRACE), BENCH_RUNS (default
#   3) rounds of the six, one after the other
#
# Each row gives the median wall time, the largest over the smallest, and the largest peak resident
# set (GNU time) of its runs. Every run checks that every file was uploaded, that the sink answered
# every request with every body byte, and, when traced, that the trace file holds every record
# body. Targets: at N=16, traced and not, a peak of at most 64 MiB and a wall time of at most a
# third of N=1's; each printed beside today's figure.
#
# Today's figures: main at ad758ac, the same script and build type (`make bench`: build/, CMake
# RelWithDebInfo, -O2 -g), 2027-01-04 on the shared 15-core development machine while other
# builds ran (load average 3.4 to 8.3), medians of three runs.
declare -A TODAY=(
  [plain.peak]=205.9 [plain.ratio]=0.99 [plain.n1]=2.249 [plain.n16]=2.235
  [traced.peak]=206.2 [traced.ratio]=0.98 [traced.n1]=5.993 [traced.n16]=5.890
)
#
# Usage: bench/upload_memory.sh [BUILD_DIR]   (default: build; needs build/ovra and build/bench/*)
#        BENCH_OVRA=PROGRAM times that plug-in program instead of BUILD_DIR/ovra, e.g. the static
#        release program (make static: build-release/ovra) with the sink of BUILD_DIR.
set -euo pipefail
build=${1:-build}
mib=${BENCH_BIG_MIB:-200}
count=${BENCH_BIG_FILES:-8}
runs=${BENCH_RUNS:-3}
ovra=${BENCH_OVRA:-$build/ovra}
sink="$build/bench/upload_sink"
files="$build/bench/result_files"
. "$(dirname "$0")/lib.sh"
need "$ovra" "$sink" "$files"
need_tools curl /usr/bin/time

tmp=$(mktemp -d)
trap 'stop_servers; rm -rf "$tmp"' EXIT

start_server sink "$tmp/sink.out" "$sink"
base=$BASE

echo "Program: $ovra"
echo "Preparing $count files of $mib MiB in $tmp ..."
mkdir -p "$tmp/big"
"$files" junit "$tmp/big/r1.xml" "$mib"
for i in $(seq 2 "$count"); do cp "$tmp/big/r1.xml" "$tmp/big/r$i.xml"; done
size=$(stat -c %s "$tmp/big/r1.xml")
RECORD_STAMP=$(date +%Y-%m-%dT%H:%M:%SZ)
bytes=0
for f in "$tmp"/big/*.xml; do bytes=$((bytes + $(record_body_bytes "$f" "${f##*/}"))); done

logged_in "$tmp/config"
session_env ovra_env "$base"

# run N TRACED: one run over every file, checked; its wall seconds appended to wall_N_TRACED, its
# peak (kB) to rss_N_TRACED.
run() {
  local n=$1 traced=$2 name trace=() uploaded before
  local -n walls=wall_${n}_$traced peaks=rss_${n}_$traced
  name="N=$n, $([ "$traced" = 1 ] && echo 'traced to a file' || echo 'no trace')"
  rm -f "$tmp/trace.log"
  [ "$traced" = 1 ] && trace=(NIMBRA_TRACE="$tmp/trace.log")
  before=$(sink_count "$base")
  timed "$name" "${ovra_env[@]}" "${trace[@]}" OVRA_UPLOAD_CONCURRENCY="$n" "$ovra" publishtestrecord \
    --filelocation "$tmp/big/*.xml" "${RECORD_ARGS[@]}"
  uploaded=$(uploaded)
  [ "$uploaded" = "$count" ] || { echo "upload_memory.sh: $name uploaded $uploaded of $count files" >&2; exit 1; }
  sink_got "$name" "$base" "$before" "$count" "$bytes"
  if [ "$traced" = 1 ]; then
    local bodies
    bodies=$(grep -c '^Body:  {"contents":' "$tmp/trace.log" || true)
    [ "$bodies" = "$count" ] || { echo "upload_memory.sh: $name traced $bodies of $count bodies" >&2; exit 1; }
    rm -f "$tmp/trace.log"
  fi
  walls+=("$WALL")
  peaks+=("$RSS")
}

concurrency=(1 4 16)
for n in "${concurrency[@]}"; do for t in 0 1; do declare -a "wall_${n}_$t=()" "rss_${n}_$t=()"; done; done
for ((i = 0; i < runs; i++)); do
  for n in "${concurrency[@]}"; do
    run "$n" 0
    run "$n" 1
  done
done

echo
echo "$count files of $((size / 1048576)) MiB ($size bytes each), OVRA_UPLOAD_CONCURRENCY, $runs rounds:"
printf '  %-28s %8s   %8s %13s\n' '' 'median' 'max/min' 'largest peak'
for n in "${concurrency[@]}"; do
  for t in 0 1; do
    declare -n walls=wall_${n}_$t peaks=rss_${n}_$t
    printf '  %-28s %8s s %8s %9.1f MiB\n' "N=$n, $([ "$t" = 1 ] && echo 'traced to a file' || echo 'no trace')" \
      "$(median "${walls[@]}")" "$(spread "${walls[@]}")" "$(mib "$(largest "${peaks[@]}")")"
    unset -n walls peaks
  done
done

echo
echo "Targets (medians of $runs runs; today's figures in this script's header):"
for t in 0 1; do
  key=$([ "$t" = 1 ] && echo traced || echo plain)
  label=$([ "$t" = 1 ] && echo 'traced' || echo 'no trace')
  declare -n w1=wall_1_$t w16=wall_16_$t p16=rss_16_$t
  target_row "$label, N=16 largest peak (MiB)" "$(printf %.1f "$(mib "$(largest "${p16[@]}")")")" "${TODAY[$key.peak]}" '<=' 64
  target_row "$label, N=16 wall / N=1 wall" "$(ratio "$(median "${w16[@]}")" "$(median "${w1[@]}")")" \
    "${TODAY[$key.ratio]}" '<=' 0.33
  printf '  %-44s %8s  (today %8s)\n' "$label, N=1 / N=16 wall (s)" "$(median "${w1[@]}") / $(median "${w16[@]}")" \
    "${TODAY[$key.n1]} / ${TODAY[$key.n16]}"
  unset -n w1 w16 p16
done
