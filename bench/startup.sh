#!/usr/bin/env bash
# Start-up cost of the plug-in: the metadata handshake (`ovra SendMetadata`) and runs that end
# before their first request (`ovra` with no arguments, and a command run that fails a pipeline
# check: no toolchain variable; every run checks the pipeline before it parses its arguments, so
# both stop there), side by side with /bin/true.
# The target is within 1.5x of /bin/true: the network stack is opened only on the first request.
#
# Usage: bench/startup.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
ovra="$build/ovra"
. "$(dirname "$0")/lib.sh"
[ -x "$ovra" ] || { echo "startup.sh: $ovra not built (run make build)" >&2; exit 1; }

echo "Shared libraries loaded at start by $ovra:"
readelf -d "$ovra" | awk '/NEEDED/ {print "  " $NF}'
if readelf -d "$ovra" | grep -q 'libcurl\|libssl'; then
  echo "startup.sh: $ovra links the network stack at build time" >&2
  exit 1
fi
echo

# The failing run reads a logged-in configuration from a throw-away directory and finds no
# toolchain in the environment, so it stops before discovery.
confdir=$(mktemp -d)
trap 'rm -rf "$confdir"' EXIT
logged_in "$confdir"
export NIMBRA_CONFIG_HOME="$confdir"
unset TOOLCHAIN_ID PIPELINE_TOOLCHAIN_ID KVD_URL LOGICAL_APP_NAME BUILD_PREFIX OVRA_NO_AUTO NIMBRA_TRACE ZEPHLO_TRACE
check=("$ovra" publishbuildrecord --branch main)
if "${check[@]}" >/dev/null 2>&1; then
  echo "startup.sh: the failing-check run did not fail" >&2
  exit 1
fi

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 20 --min-runs 300 -N \
    --command-name '/bin/true' '/bin/true' \
    --command-name 'ovra SendMetadata' "$ovra SendMetadata" \
    --command-name 'ovra (no arguments)' "$ovra"  \
    --command-name 'ovra (failed pipeline check)' "${check[*]}" \
    --ignore-failure
else
  # Fallback: wall time of N runs each, in one loop so the machine state is the same.
  run() { echo $(($(mean_ns 500 "$@") / 1000)); }
  t_true=$(run /bin/true)
  t_meta=$(run "$ovra" SendMetadata)
  t_none=$(run "$ovra")
  t_check=$(run "${check[@]}")
  printf '%-30s %8s us\n' '/bin/true' "$t_true" 'ovra SendMetadata' "$t_meta" 'ovra (no arguments)' "$t_none" \
    'ovra (failed pipeline check)' "$t_check"
  awk -v a="$t_meta" -v b="$t_true" 'BEGIN { printf "SendMetadata / true = %.2fx (target <= 1.5x)\n", a / b }'
  awk -v a="$t_check" -v b="$t_true" 'BEGIN { printf "failed check / true = %.2fx (target <= 1.5x)\n", a / b }'
fi
