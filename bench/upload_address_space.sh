#!/usr/bin/env bash
# One result file just under the plug-in's default size limit (OVRA_MAX_RESULT_FILE_BYTES as
# built, 2 GiB unless configured otherwise) uploaded by `ovra publishtestrecord` into the minimal
# loopback sink (bench/upload_sink.cpp) with its address space limited to 512 MiB
# (`prlimit --as`, BENCH_AS bytes to change), as a step in a container with little memory would
# run it, after one run without the limit, for its time and peak alone. BENCH_MIB makes the file
# smaller for a quick look.
#
# Each row says whether the upload passed (the plug-in reports it uploaded, and the sink answered
# one request carrying the whole record body), with its wall time and peak resident set (GNU
# time); a run that did not pass shows the first line the plug-in wrote. Target: the limited run
# passes. It needs about 2 GiB of free space under $TMPDIR.
#
# Today's figure: main at ad758ac, the same script and build type (`make bench`: build/, CMake
# RelWithDebInfo, -O2 -g), 2027-01-04 on the shared 15-core development machine while other
# builds ran (load average 9.5): the limited run failed at once, the plug-in saying "Failed to read
# the file ... Error: read ...: Cannot allocate memory" (it read the file whole).
TODAY_LIMITED=failed
TODAY_LIMITED_FIGURES="0.006 / 5.4"
TODAY_FREE="5.167 / 2052.8"
#
# Usage: bench/upload_address_space.sh [BUILD_DIR]   (default: build; needs build/ovra and
#        build/bench/*)
#        BENCH_OVRA=PROGRAM times that plug-in program instead of BUILD_DIR/ovra, e.g. the static
#        release program (make static: build-release/ovra) with the sink of BUILD_DIR.
set -euo pipefail
build=${1:-build}
as=${BENCH_AS:-536870912}
ovra=${BENCH_OVRA:-$build/ovra}
sink="$build/bench/upload_sink"
files="$build/bench/result_files"
. "$(dirname "$0")/lib.sh"
need "$ovra" "$sink" "$files" "$build/CMakeCache.txt"
need_tools curl prlimit /usr/bin/time

limit=$(sed -n 's/^OVRA_MAX_RESULT_FILE_BYTES:STRING=//p' "$build/CMakeCache.txt")
limit=${limit:-2147483648}

tmp=$(mktemp -d)
trap 'stop_servers; rm -rf "$tmp"' EXIT

start_server sink "$tmp/sink.out" "$sink"
base=$BASE

# The maker writes whole test suites up to at least the size asked, so one MiB less than the limit
# ends a few suites under it.
echo "Program: $ovra"
echo "Preparing a JUnit XML just under $limit bytes in $tmp ..."
"$files" junit "$tmp/junit.xml" "${BENCH_MIB:-$((limit / 1048576 - 1))}"
size=$(stat -c %s "$tmp/junit.xml")
[ "$size" -le "$limit" ] || { echo "upload_address_space.sh: the file is $size bytes, over $limit" >&2; exit 1; }
RECORD_STAMP=$(date +%Y-%m-%dT%H:%M:%SZ)
bytes=$(record_body_bytes "$tmp/junit.xml" junit.xml)

logged_in "$tmp/config"
session_env ovra_env "$base"

# attempt NAME COMMAND...: one upload; a row with its outcome, wall time and peak; sets PASSED.
attempt() {
  local name=$1 before p0 b0 p1 b1 outcome
  shift
  before=$(sink_count "$base")
  timed_status "$@"
  read -r p0 b0 <<<"$before"
  read -r p1 b1 <<<"$(sink_count "$base")"
  PASSED=0
  [ "$(uploaded)" = 1 ] && [ $((p1 - p0)) = 1 ] && [ $((b1 - b0)) = "$bytes" ] && PASSED=1
  outcome=$([ "$PASSED" = 1 ] && echo passed || echo FAILED)
  printf '  %-40s %-7s %8s s %9.1f MiB\n' "$name" "$outcome" "$WALL" "$(mib "${RSS:-0}")"
  if [ "$PASSED" != 1 ]; then
    printf '    (exit status %s; the sink got %s requests of %s bytes) %s\n' "$STATUS" $((p1 - p0)) $((b1 - b0)) \
      "$(cat "$tmp/out.txt" "$tmp/err.txt" | grep -v '^$' | head -n 3 | paste -sd' ')"
  fi
}

echo
echo "One JUnit XML of $size bytes (record body $bytes bytes):"
# The run without the limit first, so that the limited one does not pay for a first read alone.
attempt 'no limit' "${ovra_env[@]}" "$ovra" publishtestrecord --filelocation "$tmp/junit.xml" "${RECORD_ARGS[@]}"
free_wall=$WALL free_rss=$(mib "${RSS:-0}")
attempt "prlimit --as=$as" "${ovra_env[@]}" prlimit --as="$as" "$ovra" publishtestrecord \
  --filelocation "$tmp/junit.xml" "${RECORD_ARGS[@]}"
limited=$PASSED

echo
echo "Targets (today's figures in this script's header):"
printf '  %-44s %8s  (today %s; target passes) %s\n' "upload under prlimit --as=$as" \
  "$([ "$limited" = 1 ] && echo passed || echo failed)" "$TODAY_LIMITED" "$([ "$limited" = 1 ] && echo met || echo MISSED)"
printf '  %-44s %8s  (today %s)\n' "the same, wall (s) and peak (MiB)" "$WALL / $(printf %.1f "$(mib "${RSS:-0}")")" "$TODAY_LIMITED_FIGURES"
printf '  %-44s %8s  (today %s)\n' "without the limit, wall (s) and peak (MiB)" "$free_wall / $(printf %.1f "$free_rss")" "$TODAY_FREE"
