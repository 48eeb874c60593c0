#!/usr/bin/env bash
# scripts/release over small programs that answer the handshake as ovra does, each in a build
# folder laid out as CMake leaves ovra's (the link map, the compiler's dependency files, the
# character-table generator, the cache): the files and their names, the SBOMs and the licence note
# made from them, the same bytes from a second run, and each check that must stop a release (a
# program that is not static, one built for the wrong processor, a DLL that is not the system's, a
# file over 10 MiB, a build without its link map, a linked package of unknown licence, a header
# from no package) without touching dist. Needs the mingw-w64 and arm64 cross compilers,
# qemu-aarch64-static and jq (scripts/install-deps release); skipped (status 77) without them.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/release"
for tool in x86_64-w64-mingw32-gcc aarch64-linux-gnu-gcc qemu-aarch64-static jq; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/release-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
export SOURCE_DATE_EPOCH=1700000000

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
# The character-table generator: a host program that reads utf8proc.
printf '#include <utf8proc.h>\nint main(void) { return utf8proc_version()[0] == 0; }\n' >"$work/generator.c"
cc -o "$work/text_tables" "$work/generator.c" -lutf8proc
# build_dir DIR COMPILER SOURCE FLAGS...: DIR/ovra (or ovra.exe) from SOURCE, with the link map,
# a dependency file, the generator and the cache entry of the Unicode data file.
build_dir() {
  local dir=$1 compiler=$2 source=$3 out=ovra
  shift 3
  [[ "$compiler" != *mingw* ]] || out=ovra.exe
  mkdir -p "$dir/CMakeFiles/ovra.dir" "$dir/generated/text_tables"
  cp "$source" "$dir/main.c"    # the project's own source, as the repository's is: not a component
  "$compiler" "$@" -c -MD -MF "$dir/CMakeFiles/ovra.dir/main.c.o.d" -o "$dir/CMakeFiles/ovra.dir/main.c.o" "$dir/main.c"
  "$compiler" "$@" -Wl,-Map="$dir/ovra.map" -o "$dir/$out" "$dir/CMakeFiles/ovra.dir/main.c.o"
  cp "$work/text_tables" "$dir/generated/text_tables/"
  echo "OVRA_EAST_ASIAN_WIDTH_TXT:FILEPATH=/usr/share/unicode/EastAsianWidth.txt" >"$dir/CMakeCache.txt"
}
multiarch=(-B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu)
# make_builds NAME PAD: NAME/{linux,arm64,windows}, each a good program.
make_builds() {
  local name=$1 pad=$2
  program "$name" "$pad"
  build_dir "$work/$name/linux" cc "$work/$name.c" -static-pie -O1
  build_dir "$work/$name/arm64" aarch64-linux-gnu-gcc "$work/$name.c" -static-pie -O1 "${multiarch[@]}"
  build_dir "$work/$name/windows" x86_64-w64-mingw32-gcc "$work/$name.c" -O1
}

# The release: eight files named after the handshake's version, checksums that verify, static
# Linux programs still answering the handshake after stripping (the arm64 one under qemu).
make_builds good 1
dist="$work/dist"
files="LICENSES SHA256SUMS ovra-9.8.7-linux-aarch64 ovra-9.8.7-linux-aarch64.spdx.json ovra-9.8.7-linux-x86_64"
files+=" ovra-9.8.7-linux-x86_64.spdx.json ovra-9.8.7-windows-x86_64.exe ovra-9.8.7-windows-x86_64.exe.spdx.json "
if ! out=$(bash "$script" "$work/good/linux" "$work/good/arm64" "$work/good/windows" "$dist" 2>&1); then
  fail "good release: $out"
else
  [ "$(cd "$dist" && ls | tr '\n' ' ')" = "$files" ] || fail "files in dist: $(ls "$dist")"
  (cd "$dist" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not verify"
  [ "$(cd "$dist" && cut -d' ' -f3 SHA256SUMS | tr '\n' ' ')" = "${files/SHA256SUMS /}" ] ||
    fail "SHA256SUMS: $(cat "$dist/SHA256SUMS")"
  "$dist/ovra-9.8.7-linux-x86_64" SendMetadata | grep -q '"Major":9' || fail "the released program does not answer"
  qemu-aarch64-static "$dist/ovra-9.8.7-linux-aarch64" SendMetadata | grep -q '"Major":9' ||
    fail "the arm64 program does not answer"
  readelf -h "$dist/ovra-9.8.7-linux-aarch64" | grep -q 'Machine: *AArch64' || fail "the arm64 program is not for AArch64"
  for f in ovra-9.8.7-linux-x86_64 ovra-9.8.7-linux-aarch64; do
    readelf -S "$dist/$f" | grep -q '\.symtab' && fail "$f is not stripped"
  done

  # The SBOMs: SPDX 2.3, the C library each program linked, with its architecture, its one exact
  # version and the SHA-256 of the archive; the mingw-w64 run-time for Windows.
  sbom_has() {
    local sbom=$1 package=$2 arch=$3 archive=$4 version got
    version=$(dpkg-query -W -f='${Version}' "$package:$arch" 2>/dev/null || dpkg-query -W -f='${Version}' "$package")
    got=$(jq -r --arg n "$package" --arg a "arch=$arch&" '.packages[] | select(.name == $n)
      | select(.externalRefs[0].referenceLocator | contains($a)) | .versionInfo' "$dist/$sbom")
    [ "$got" = "$version" ] || fail "$sbom: $package:$arch is \"$got\", dpkg says \"$version\""
    [ "$(jq -r '.spdxVersion' "$dist/$sbom")" = SPDX-2.3 ] || fail "$sbom is not SPDX 2.3"
    if [ -n "$archive" ]; then
      got=$(jq -r --arg f "$archive" '.files[] | select(.fileName == $f) | .checksums[]
        | select(.algorithm == "SHA256") | .checksumValue' "$dist/$sbom")
      [ "$got" = "$(sha256sum "$archive" | cut -d' ' -f1)" ] || fail "$sbom: SHA-256 of $archive is \"$got\""
    fi
  }
  sbom_has ovra-9.8.7-linux-x86_64.spdx.json libc6-dev amd64 /usr/lib/x86_64-linux-gnu/libc.a
  sbom_has ovra-9.8.7-linux-aarch64.spdx.json libc6-dev arm64 /usr/lib/aarch64-linux-gnu/libc.a
  sbom_has ovra-9.8.7-windows-x86_64.exe.spdx.json mingw-w64-x86-64-dev all ""
  sbom_has ovra-9.8.7-linux-x86_64.spdx.json libutf8proc2 amd64 ""
  jq -e '.relationships[] | select(.relationshipType == "STATIC_LINK" and .relatedSpdxElement == "SPDXRef-Package-libc6-dev-arm64")' \
    "$dist/ovra-9.8.7-linux-aarch64.spdx.json" >/dev/null || fail "the arm64 SBOM does not link libc6-dev:arm64"
  # The licence note, from the same data: every licence, each version once.
  for licence in LGPL-2.1-or-later MIT GCC-exception-3.1 ZPL-2.1 Unicode-DFS-2016; do
    grep -q "$licence" "$dist/LICENSES" || fail "LICENSES does not name $licence"
  done
  libc=$(dpkg-query -W -f='${Version}' libc6-dev:amd64)
  grep -qF "(Debian libc6-dev $libc, amd64)" "$dist/LICENSES" || fail "LICENSES: libc6-dev: $(grep libc6-dev "$dist/LICENSES")"

  # The Windows program's time stamp is SOURCE_DATE_EPOCH, not the time of the run.
  stamp=$(TZ=UTC x86_64-w64-mingw32-objdump -p "$dist/ovra-9.8.7-windows-x86_64.exe" | sed -n 's/^Time\/Date\s*//p')
  [ "$stamp" = "$(TZ=UTC LC_ALL=C date -d @1700000000 '+%a %b %e %H:%M:%S %Y')" ] || fail "PE time stamp: $stamp"
  # The same builds give the same bytes again.
  bash "$script" "$work/good/linux" "$work/good/arm64" "$work/good/windows" "$work/again" >/dev/null 2>&1 ||
    fail "second release failed"
  for f in $files; do cmp -s "$dist/$f" "$work/again/$f" || fail "$f differs in a second release"; done
fi
before=$(cd "$dist" && sha256sum ./* 2>/dev/null || true)

# Each refusal names its reason and leaves the last release as it was.
refused() {
  local name=$1 want=$2 linux=$3 arm64=$4 windows=$5 out
  if out=$(bash "$script" "$linux" "$arm64" "$windows" "$dist" 2>&1); then
    fail "$name: released anyway"
  fi
  [[ "$out" == *"$want"* ]] || fail "$name: message \"$out\" lacks \"$want\""
  [ "$(cd "$dist" && sha256sum ./* 2>/dev/null || true)" = "$before" ] || fail "$name: dist changed"
  [ -z "$(find "$work" -maxdepth 1 -name '.release.*')" ] || fail "$name: a staging folder was left"
}
good=("$work/good/linux" "$work/good/arm64" "$work/good/windows")
program dynamic 1
build_dir "$work/dynamic/linux" cc "$work/dynamic.c" -O1
build_dir "$work/dynamic/arm64" aarch64-linux-gnu-gcc "$work/dynamic.c" -O1
refused "dynamic" "asks for a program interpreter" "$work/dynamic/linux" "${good[1]}" "${good[2]}"
refused "dynamic arm64" "asks for a program interpreter" "${good[0]}" "$work/dynamic/arm64" "${good[2]}"
refused "x86-64 program as the arm64 one" "is not built for AArch64" "${good[0]}" "${good[0]}" "${good[2]}"
refused "arm64 program as the x86-64 one" "is not built for Advanced Micro Devices X86-64" "${good[1]}" "${good[1]}" "${good[2]}"
mkdir -p "$work/foreign"
cat >"$work/foreign.c" <<'EOF'
#include <objbase.h>
int main(void) { return (int)CoInitialize(0); }
EOF
x86_64-w64-mingw32-gcc -O1 -o "$work/foreign/ovra.exe" "$work/foreign.c" -lole32
refused "foreign DLL" "imports ole32.dll, which is not a system DLL" "${good[0]}" "${good[1]}" "$work/foreign"
make_builds big $((11 * 1024 * 1024))
refused "too big" "ovra-9.8.7-linux-x86_64 is" "$work/big/linux" "${good[1]}" "${good[2]}"
refused "too big arm64" "ovra-9.8.7-linux-aarch64 is" "${good[0]}" "$work/big/arm64" "${good[2]}"
build_dir "$work/nomap" aarch64-linux-gnu-gcc "$work/good.c" -static-pie -O1 "${multiarch[@]}"
rm "$work/nomap/ovra.map"
refused "no link map" "ovra.map is missing" "${good[0]}" "$work/nomap" "${good[2]}"
# An archive the table of licences does not know (GoogleTest's, owned by libgtest-dev).
build_dir "$work/unknown" cc "$work/good.c" -static-pie -O1
gtest=$(dpkg -L libgtest-dev:amd64 2>/dev/null | grep '/libgtest\.a$' | head -n 1 || true)
if [ -n "$gtest" ]; then
  echo "$gtest(gtest-all.cc.o)" >>"$work/unknown/ovra.map"
  refused "unknown licence" "libgtest-dev:amd64 (linked) has no licence" "$work/unknown" "${good[1]}" "${good[2]}"
else
  fail "libgtest-dev:amd64 has no libgtest.a (scripts/install-deps test)"
fi

# A header from no Debian package (a library in a folder of its own) is a component no SBOM could
# name.
mkdir -p "$work/local"
echo '#define LOCAL_LIBRARY 1' >"$work/local/local.h"
build_dir "$work/local-header" cc "$work/good.c" -static-pie -O1 -include "$work/local/local.h"
refused "header from no package" "$work/local/local.h was compiled into the program, but no Debian package" \
  "$work/local-header" "${good[1]}" "${good[2]}"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "release: all cases passed"
