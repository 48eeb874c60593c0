#!/usr/bin/env bash
# One large JUnit XML uploaded by build-windows/ovra.exe under wine into the loopback sink
# (bench/upload_sink.cpp), timed with /usr/bin/time -v: wall time, and the peak resident memory of
# the process that runs ovra.exe (wine runs the Windows program inside the wine64 process it
# starts). Also the start of one ovra.exe run (the metadata handshake) once the wine server is up.
# Wine settings as in scripts/test-windows: one server for the run, the prefix in the build folder.
#
# Usage: bench/windows_upload.sh [WINDOWS_BUILD] [LINUX_BUILD]   (`make bench-windows`)
set -euo pipefail
win_build=$(realpath "${1:-build-windows}")
linux_build=$(realpath "${2:-build}")
mib=${BENCH_MIB:-256}
exe="$win_build/ovra.exe"
sink="$linux_build/bench/upload_sink"
files="$linux_build/bench/result_files"
. "$(dirname "$0")/lib.sh"
need "$exe" "$sink" "$files"

WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
export WINEPREFIX="$win_build/wine-prefix" WINEDEBUG=-all WINESERVER
unset DISPLAY WAYLAND_DISPLAY

tmp=$(mktemp -d)
cleanup() {
  stop_servers
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE64" wineboot --init >/dev/null 2>&1 || true
  "$WINESERVER" -w
fi
"$WINESERVER" -p 2>/dev/null || true  # one already up for this prefix does as well

start_server sink "$tmp/sink.out" "$sink"
base=$BASE

mkdir -p "$tmp/big"
"$files" junit "$tmp/big/junit.xml" "$mib"
size=$(stat -c %s "$tmp/big/junit.xml")
logged_in "$tmp/config"
session_env run_env "$base" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all WINESERVER="$WINESERVER"

# Start of one process with the server up: the metadata handshake, best of five.
best=
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  "${run_env[@]}" "$WINE64" "$exe" SendMetadata >/dev/null 2>&1 || true
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "ovra.exe start under wine (server up, best of 5): $best ms"

cd "$tmp/big"
timed 'the upload' "${run_env[@]}" "$WINE64" "$exe" publishtestrecord --filelocation junit.xml "${RECORD_ARGS[@]}"
grep -q '^ovra: Successfully uploaded junit.xml' "$tmp/out.txt" || { echo "windows_upload.sh: not uploaded:" >&2; cat "$tmp/out.txt" >&2; exit 1; }
awk -v s="$size" -v t="$WALL" -v k="$RSS" 'BEGIN {
  printf "ovra.exe publishtestrecord of %.1f MiB under wine: %.1f s, peak resident %.1f MiB (%.2f x the file)\n",
         s / 1048576, t, k / 1024, k * 1024 / s }'
