#!/usr/bin/env bash
# Start-up cost of the plug-in: the metadata handshake (`ovra SendMetadata`) and a run that ends
# before its first request (`ovra` with no arguments), side by side with /bin/true.
# The target is within 1.5x of /bin/true: the network stack is opened only on the first request.
#
# Usage: bench/startup.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
ovra="$build/ovra"
[ -x "$ovra" ] || { echo "startup.sh: $ovra not built (run make build)" >&2; exit 1; }

echo "Shared libraries loaded at start by $ovra:"
readelf -d "$ovra" | awk '/NEEDED/ {print "  " $NF}'
if readelf -d "$ovra" | grep -q 'libcurl\|libssl'; then
  echo "startup.sh: $ovra links the network stack at build time" >&2
  exit 1
fi
echo

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 20 --min-runs 300 -N \
    --command-name '/bin/true' '/bin/true' \
    --command-name 'ovra SendMetadata' "$ovra SendMetadata" \
    --command-name 'ovra (no arguments)' "$ovra"  \
    --ignore-failure
else
  # Fallback: wall time of N runs each, in one loop so the machine state is the same.
  n=500
  run() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    echo $(( (end - start) / n / 1000 ))
  }
  t_true=$(run /bin/true)
  t_meta=$(run "$ovra" SendMetadata)
  t_none=$(run "$ovra")
  printf '%-24s %8s us\n' '/bin/true' "$t_true" 'ovra SendMetadata' "$t_meta" 'ovra (no arguments)' "$t_none"
  awk -v a="$t_meta" -v b="$t_true" 'BEGIN { printf "SendMetadata / true = %.2fx (target <= 1.5x)\n", a / b }'
fi
