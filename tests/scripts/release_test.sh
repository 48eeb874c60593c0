#!/usr/bin/env bash
# scripts/release over small programs that answer the handshake as ovra does: the files and their
# names, and each check that must stop a release (a program that is not static, a DLL that is not
# the system's, a file over 10 MiB) without touching dist. Needs the mingw-w64 cross compiler
# (scripts/install-deps windows); skipped (status 77) without it.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/release"
command -v x86_64-w64-mingw32-gcc >/dev/null || { echo "x86_64-w64-mingw32-gcc is missing: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/release-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A program answering SendMetadata with version 9.8.7; PAD bytes of data make it larger.
program() {
  local pad=${2:-1}
  cat >"$work/$1.c" <<EOF
#include <stdio.h>
#include <string.h>
__attribute__((used)) static const char pad[$pad] = {1};
int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "SendMetadata") == 0)
    fputs("{\"Name\":\"ovra\",\"Aliases\":null,\"Version\":{\"Major\":9,\"Minor\":8,\"Build\":7},\"MinCliVersion\":{\"Major\":9,\"Minor\":8,\"Build\":7}}", stdout);
  return pad[0] == 1 ? 0 : 1;
}
EOF
}
# build DIR with a Linux program (cc FLAGS...) and a Windows one (mingw gcc WINFLAGS).
make_builds() {
  local dir=$1 pad=$2 flags=$3 winflags=$4
  mkdir -p "$work/$dir/linux" "$work/$dir/windows"
  program "$dir" "$pad"
  cc $flags -o "$work/$dir/linux/ovra" "$work/$dir.c"
  x86_64-w64-mingw32-gcc $winflags -o "$work/$dir/windows/ovra.exe" "$work/$dir.c"
}

# The release: four files named after the handshake's version, checksums that verify, a static
# Linux program still answering the handshake after stripping.
make_builds good 1 "-static -O1" "-O1"
dist="$work/dist"
if ! out=$(bash "$script" "$work/good/linux" "$work/good/windows" "$dist" 2>&1); then
  fail "good release: $out"
else
  [ "$(cd "$dist" && ls | tr '\n' ' ')" = "LICENSES SHA256SUMS ovra-9.8.7-linux-x86_64 ovra-9.8.7-windows-x86_64.exe " ] ||
    fail "files in dist: $(ls "$dist")"
  (cd "$dist" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not verify"
  [ "$(grep -c . "$dist/SHA256SUMS")" -eq 3 ] || fail "SHA256SUMS: $(cat "$dist/SHA256SUMS")"
  "$dist/ovra-9.8.7-linux-x86_64" SendMetadata | grep -q '"Major":9' || fail "the released program does not answer"
  readelf -S "$dist/ovra-9.8.7-linux-x86_64" | grep -q '\.symtab' && fail "the Linux program is not stripped"
  for licence in LGPL-2.1-or-later Apache-2.0 MIT BSD-3-Clause "zlib licence" GCC-exception-3.1; do
    grep -q "$licence" "$dist/LICENSES" || fail "LICENSES does not name $licence"
  done
fi
before=$(cd "$dist" && sha256sum ./* 2>/dev/null || true)

# Each refusal names its reason and leaves the last release as it was.
refused() {
  local name=$1 want=$2 linux=$3 windows=$4 out
  if out=$(bash "$script" "$linux" "$windows" "$dist" 2>&1); then
    fail "$name: released anyway"
  fi
  [[ "$out" == *"$want"* ]] || fail "$name: message \"$out\" lacks \"$want\""
  [ "$(cd "$dist" && sha256sum ./* 2>/dev/null || true)" = "$before" ] || fail "$name: dist changed"
  [ -z "$(find "$work" -maxdepth 1 -name '.release.*')" ] || fail "$name: a staging folder was left"
}
make_builds dynamic 1 "-O1" "-O1"
refused "dynamic" "asks for a program interpreter" "$work/dynamic/linux" "$work/good/windows"
mkdir -p "$work/foreign"
cat >"$work/foreign.c" <<'EOF'
#include <objbase.h>
int main(void) { return (int)CoInitialize(0); }
EOF
x86_64-w64-mingw32-gcc -O1 -o "$work/foreign/ovra.exe" "$work/foreign.c" -lole32
refused "foreign DLL" "imports ole32.dll, which is not a system DLL" "$work/good/linux" "$work/foreign"
make_builds big $((11 * 1024 * 1024)) "-static -O1" "-O1"
refused "too big" "ovra-9.8.7-linux-x86_64 is" "$work/big/linux" "$work/good/windows"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "release: all cases passed"
