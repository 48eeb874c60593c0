#!/usr/bin/env bash
# scripts/install-deps against a stand-in apt: which packages each purpose asks for, and that a
# request apt could only meet by removing a package stops before anything is installed.
# apt-get, dpkg-query and sudo are replaced on PATH by scripts that log their calls; the fake
# simulation prints the "Inst"/"Remv" lines apt-get -s prints.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps"
work=$(mktemp -d "${TMPDIR:-/tmp}/install-deps-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# INSTALLED: the packages dpkg-query reports as installed; REMOVES: what the simulation removes.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
for p in $INSTALLED; do [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$APT_LOG"
if [ "$1" = -s ]; then
  for p in $REMOVES; do echo "Remv $p [1:14.0.6-12]"; done
  for p in "${@:2}"; do [[ "$p" == -* || "$p" == install ]] || echo "Inst $p (1.0 Debian:12 [amd64])"; done
fi
exit 0
EOF
# FOREIGN: the architectures dpkg knows besides the host's; --add-architecture is logged.
cat >"$work/bin/dpkg" <<'EOF'
#!/usr/bin/env bash
case "$1" in
  --print-foreign-architectures) for a in $FOREIGN; do echo "$a"; done ;;
  --add-architecture) echo "dpkg $*" >>"$APT_LOG" ;;
  *) exit 2 ;;
esac
EOF
printf '#!/usr/bin/env bash\nshift\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

# Runs install-deps with ARGS; sets status, err and calls (the apt-get command lines).
run() {
  : >"$work/apt.log"
  status=0
  err=$(PATH="$work/bin:$PATH" APT_LOG="$work/apt.log" INSTALLED="${INSTALLED:-}" REMOVES="${REMOVES:-}" \
    FOREIGN="${FOREIGN:-}" \
    bash "$script" "$@" 2>&1 >/dev/null) || status=$?
  calls=$(cat "$work/apt.log")
}

# Each purpose asks for its own packages and those it includes, nothing else.
check_purpose() {
  local purpose=$1 wanted=$2 unwanted=$3 p
  INSTALLED="" REMOVES="" run "$purpose"
  [ "$status" -eq 0 ] || fail "$purpose: status $status: $err"
  local install
  install=$(grep '^apt-get install' <<<"$calls" || true)
  [[ "$install" == *" --no-remove "* ]] || fail "$purpose: apt-get install without --no-remove: $install"
  for p in $wanted; do [[ " $install " == *" $p "* ]] || fail "$purpose: does not ask for $p: $install"; done
  for p in $unwanted; do [[ " $install " != *" $p "* ]] || fail "$purpose: asks for $p: $install"; done
}
check_purpose demo "cmake libcli11-dev jq build-essential" \
  "wine64 g++-mingw-w64-x86-64-posix clang-16 clang hyperfine libbenchmark-dev clang-format-16"
check_purpose docs "cmake python3 git jq curl build-essential" "wine64 clang-16 hyperfine strace clang-format-16"
check_purpose test "build-essential libgtest-dev strace openssl" "wine64 g++-mingw-w64-x86-64-posix clang-16 hyperfine jq"
check_purpose windows "build-essential g++-mingw-w64-x86-64-posix libz-mingw-w64-dev" "wine64 clang-16 hyperfine"
check_purpose test-windows "strace g++-mingw-w64-x86-64-posix wine64" "clang-16 hyperfine"
check_purpose fuzz "clang-16 libclang-rt-16-dev build-essential" "wine64 hyperfine libc++-16-dev libc++abi-16-dev"
check_purpose bench "hyperfine libbenchmark-dev" "wine64 clang-16 g++-mingw-w64-x86-64-posix"
check_purpose lint "clang-format-16 clang-tidy-16" "build-essential wine64 clang-16"
check_purpose interop "nginx-light squid curl jq openssl build-essential" "wine64 clang-16 hyperfine clang-format-16"
check_purpose release "libssl-dev g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu libssl-dev:arm64 zlib1g-dev:arm64 qemu-user-static jq" \
  "wine64 clang-16 hyperfine libgtest-dev:arm64"
check_purpose test-arm64 "libgtest-dev:arm64 libssl-dev:arm64 qemu-user-static strace" "g++-mingw-w64-x86-64-posix jq"

# A package of another architecture: the architecture is added once, before the package lists are
# read; not when dpkg knows it already, nor for host packages, nor in a dry run.
FOREIGN="" run release-arm64
[ "$(grep -c '^dpkg --add-architecture arm64$' <<<"$calls")" -eq 1 ] || fail "arm64 not added once: $calls"
[ "$(grep -n . <<<"$calls" | sed -n 's/^\([0-9]*\):dpkg.*/\1/p')" = 1 ] || fail "arm64 added after apt ran: $calls"
FOREIGN="i386 arm64" run release-arm64
! grep -q '^dpkg' <<<"$calls" || fail "arm64 added although dpkg knows it: $calls"
FOREIGN="" run windows
! grep -q '^dpkg' <<<"$calls" || fail "an architecture added for host packages: $calls"
FOREIGN="" run --dry-run release-arm64
[ "$status" -eq 0 ] && [ -z "$calls" ] || fail "dry run with a new architecture: status $status, calls: $calls"
[[ "$err" == *"dpkg --add-architecture arm64 would come first"* ]] || fail "dry run does not name the architecture: $err"

# Nothing missing: apt is not even asked.
INSTALLED="clang-format-16 clang-tidy-16" run lint
[ "$status" -eq 0 ] && [ -z "$calls" ] || fail "nothing missing: status $status, apt calls: $calls"

# A conflict: the simulation removes installed packages, so nothing is installed and the message
# names them.
INSTALLED="" REMOVES="libc++1-14 libc++abi1-14" run fuzz
[ "$status" -eq 1 ] || fail "conflict: status $status"
[[ "$err" == *"would remove these installed packages:"*"libc++1-14"*"libc++abi1-14"* ]] || fail "conflict message: $err"
[[ "$err" == *"nothing was installed"* ]] || fail "conflict message does not say nothing was installed: $err"
! grep -q '^apt-get install' <<<"$calls" || fail "conflict: installed anyway: $calls"

# --dry-run simulates and installs nothing, and does not update the package lists.
INSTALLED="" REMOVES="" run --dry-run demo
[ "$status" -eq 0 ] || fail "dry run: status $status: $err"
[[ "$calls" == "apt-get -s install"* ]] && [ "$(wc -l <<<"$calls")" -eq 1 ] || fail "dry run: apt calls: $calls"

# An unknown purpose is a usage error.
run windwos
[ "$status" -eq 2 ] && [[ "$err" == *'unknown purpose "windwos"'* ]] || fail "unknown purpose: status $status: $err"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install-deps: all cases passed"
