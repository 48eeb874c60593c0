#!/usr/bin/env bash
# A large result file uploaded into the loopback stand-in (build/ovralyn-standin) by
# `nimbra ovra publishtestrecord`, next to the same upload into the minimal sink
# (bench/upload_sink.cpp), which only reads and drops bodies: the stand-in should keep up with the
# plug-in, and keep a record at about the cost of its body.
#
#   one JUnit XML of 256 MiB (BENCH_MIB to change), its record body some 4/3 of that:
#     into the sink        wall time and the uploading processes' peak resident set
#     into the stand-in    the same, and the stand-in's own peak resident set (it keeps the body)
#
# Targets: the stand-in upload within 2 s, its peak within 2x the record body.
#
# Usage: bench/standin_uploads.sh [BUILD_DIR]   (default: build; needs build/ovra, build/nimbra,
#        build/ovralyn-standin and build/bench/{upload_sink,result_files})
set -euo pipefail
build=${1:-build}
mib=${BENCH_MIB:-256}
ovra="$build/ovra"
nimbra="$build/nimbra"
standin="$build/ovralyn-standin"
sink="$build/bench/upload_sink"
files="$build/bench/result_files"
. "$(dirname "$0")/lib.sh"
need "$ovra" "$nimbra" "$standin" "$sink" "$files"
need_tools /usr/bin/time

tmp=$(mktemp -d)
trap 'stop_servers; rm -rf "$tmp"' EXIT

start_server sink "$tmp/sink.out" "$sink"
sink_base=$BASE
start_server stand-in "$tmp/standin.out" "$standin"
standin_pid=$PID standin_base=$BASE

echo "Preparing a JUnit XML of $mib MiB in $tmp ..."
"$files" junit "$tmp/junit.xml" "$mib"
size=$(stat -c %s "$tmp/junit.xml")
body=$(((size + 2) / 3 * 4))  # the base64 text, nearly all of the record body

# The host's session: the plug-in installed, logged in at the stand-in's token service.
export NIMBRA_CONFIG_HOME="$tmp/config" HOME="$tmp" TOOLCHAIN_ID=bench
"$nimbra" plugin install "$ovra" >/dev/null
"$nimbra" login -a "$standin_base" --apikey standin-apikey >/dev/null
upload=("$nimbra" ovra publishtestrecord --filelocation "$tmp/junit.xml" "${RECORD_ARGS[@]}")

# upload_into NAME BROKER: one upload with discovery at BROKER; wall seconds into WALL, a table row.
upload_into() {
  local name=$1 broker=$2
  timed "$name" env OVRA_BROKER_URL_PROD="$broker" "${upload[@]}"
  [ "$(uploaded)" != 0 ] || { echo "standin_uploads.sh: $name: no upload" >&2; cat "$tmp/out.txt" "$tmp/err.txt" >&2; exit 1; }
  table_row "$name" "$WALL" "$RSS"
}

echo
echo "One JUnit XML of $((size / 1048576)) MiB ($size bytes, record body about $((body / 1048576)) MiB), uploads:"
upload_into 'nimbra ovra publishtestrecord, sink' "$sink_base"
sink_wall=$WALL
upload_into 'same, into the stand-in' "$standin_base"
standin_wall=$WALL
peak_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$standin_pid/status")
printf '  %-34s %11s %9.1f MiB\n' 'stand-in peak resident set' '' "$(mib "$peak_kb")"

echo
echo "Targets:"
printf '  stand-in upload wall (s)             %6s  (target <= 2.00) %s\n' "$standin_wall" "$(verdict "$standin_wall" '<=' 2)"
r=$(ratio "$((peak_kb * 1024))" "$body")
printf '  stand-in peak / record body           %5s  (target <= 2.00) %s\n' "$r" "$(verdict "$r" '<=' 2)"
printf '  stand-in wall / sink wall            %6s\n' "$(ratio "$standin_wall" "$sink_wall")"
