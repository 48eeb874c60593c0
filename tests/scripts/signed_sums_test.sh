#!/usr/bin/env bash
# The checksums of a release: scripts/check-dist refuses a folder whose SHA256SUMS and files
# disagree (a file unlisted, a listed file missing, a changed file, a line that is not a checksum,
# a folder inside), and scripts/sign-release signs a consistent one with a throwaway OpenSSH key
# made here. The signature verifies with ssh-keygen -Y verify against an allowed_signers line, as
# the README shows, and fails for SHA256SUMS changed by one byte, for the signature of another
# file, for a key that is not the allowed one and for another namespace; a program changed by one
# byte then fails its checksum.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
command -v ssh-keygen >/dev/null || { echo "ssh-keygen is missing: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/signed-sums-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A release folder of three files and their checksums.
new_dist() {
  rm -rf "$work/dist"
  mkdir "$work/dist"
  printf 'program one\n' >"$work/dist/ovra-9.8.7-linux-x86_64"
  printf 'program two\n' >"$work/dist/ovra-9.8.7-linux-aarch64"
  printf 'licences\n' >"$work/dist/LICENSES"
  (cd "$work/dist" && sha256sum LICENSES ovra-9.8.7-linux-aarch64 ovra-9.8.7-linux-x86_64 >SHA256SUMS)
}

# check-dist: a consistent folder passes; each disagreement is refused and named.
new_dist
bash "$root/scripts/check-dist" "$work/dist" || fail "a consistent folder is refused"
refused() {
  local name=$1 want=$2 out
  if out=$(bash "$root/scripts/check-dist" "$work/dist" 2>&1); then
    fail "$name: accepted"
  elif [[ "$out" != *"$want"* ]]; then
    fail "$name: message \"$out\" lacks \"$want\""
  fi
  new_dist
}
printf 'x' >"$work/dist/ovra-9.8.7-windows-x86_64.exe"
refused "unlisted file" "ovra-9.8.7-windows-x86_64.exe is not in SHA256SUMS"
rm "$work/dist/ovra-9.8.7-linux-aarch64"
refused "listed, missing" "SHA256SUMS lists ovra-9.8.7-linux-aarch64, which is not in"
printf 'program onE\n' >"$work/dist/ovra-9.8.7-linux-x86_64"
refused "changed file" "ovra-9.8.7-linux-x86_64: FAILED"
echo "not a checksum line" >>"$work/dist/SHA256SUMS"
refused "malformed line" "SHA256SUMS line 4 is not"
sed -n 1p "$work/dist/SHA256SUMS" >>"$work/dist/SHA256SUMS"
refused "listed twice" "SHA256SUMS lists LICENSES more than once"
mkdir "$work/dist/extra"
refused "a folder" "extra is not a plain file"
rm "$work/dist/SHA256SUMS"
refused "no SHA256SUMS" "has no SHA256SUMS"

# Keys: the team's, and another.
ssh-keygen -q -t ed25519 -N '' -C ovra-release -f "$work/team" </dev/null
ssh-keygen -q -t ed25519 -N '' -C someone-else -f "$work/other" </dev/null
printf 'ovra-release namespaces="file" %s\n' "$(cut -d' ' -f1,2 "$work/team.pub")" >"$work/allowed_signers"
verify() {
  ssh-keygen -Y verify -f "$work/allowed_signers" -I ovra-release -n file -s "$work/dist/SHA256SUMS.sig" \
    <"$work/dist/SHA256SUMS" >/dev/null 2>&1
}

new_dist
out=$(bash "$root/scripts/sign-release" "$work/team" "$work/dist" 2>&1) || fail "signing: $out"
[ -s "$work/dist/SHA256SUMS.sig" ] || fail "no SHA256SUMS.sig"
verify || fail "the signature does not verify"
bash "$root/scripts/check-dist" "$work/dist" || fail "check-dist refuses a signed release"
(cd "$work/dist" && sha256sum -c --quiet SHA256SUMS) || fail "the checksums do not verify"
cp "$work/dist/SHA256SUMS.sig" "$work/good.sig"
# The README's own command, run as a user would in the download folder, with the team's line in
# allowed_signers.
readme_verify=$(grep '^ssh-keygen -Y verify ' "$root/README.md" | head -n 1)
[ -n "$readme_verify" ] || fail "the README shows no ssh-keygen -Y verify command"
cp "$work/allowed_signers" "$work/dist/allowed_signers"
out=$(cd "$work/dist" && eval "$readme_verify" 2>&1) || fail "the README's command fails: $out"
[[ "$out" == 'Good "file" signature for ovra-release'* ]] || fail "the README's command prints: $out"
rm "$work/dist/allowed_signers"

# SHA256SUMS changed by one byte: the signature fails.
sed -i '1s/^./'"$(head -c1 "$work/dist/SHA256SUMS" | tr '0-9a-f' '1-9a-f0')"'/' "$work/dist/SHA256SUMS"
! verify || fail "the signature verifies a changed SHA256SUMS"
# A program changed by one byte: the signature still holds, its checksum fails.
new_dist
cp "$work/good.sig" "$work/dist/SHA256SUMS.sig"
verify || fail "the good signature does not verify a fresh copy"
printf 'program onE\n' >"$work/dist/ovra-9.8.7-linux-x86_64"
! (cd "$work/dist" && sha256sum -c --quiet SHA256SUMS >/dev/null 2>&1) || fail "a changed program passes its checksum"
# The signature of another file, by the same key.
new_dist
cp "$work/dist/LICENSES" "$work/other-file"
ssh-keygen -q -Y sign -f "$work/team" -n file "$work/other-file" </dev/null
cp "$work/other-file.sig" "$work/dist/SHA256SUMS.sig"
! verify || fail "the signature of another file verifies"
# A key that is not the allowed one.
new_dist
bash "$root/scripts/sign-release" "$work/other" "$work/dist" >/dev/null 2>&1 || fail "signing with the other key"
! verify || fail "a signature by another key verifies"
# The right key, another namespace.
new_dist
cp "$work/dist/SHA256SUMS" "$work/sums"
ssh-keygen -q -Y sign -f "$work/team" -n git "$work/sums" </dev/null
cp "$work/sums.sig" "$work/dist/SHA256SUMS.sig"
! verify || fail "a signature for the namespace git verifies for file"

# sign-release refuses a folder whose checksums disagree, and writes no signature.
new_dist
printf 'x' >"$work/dist/unlisted"
if out=$(bash "$root/scripts/sign-release" "$work/team" "$work/dist" 2>&1); then
  fail "signed an inconsistent folder"
fi
[[ "$out" == *"unlisted is not in SHA256SUMS"* ]] || fail "refusal message: $out"
[ ! -e "$work/dist/SHA256SUMS.sig" ] || fail "a signature was written for an inconsistent folder"
# A missing key is named.
new_dist
out=$(bash "$root/scripts/sign-release" "$work/no-such-key" "$work/dist" 2>&1) && fail "signed with no key"
[[ "$out" == *"no-such-key is not a key file"* ]] || fail "missing key message: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "signed checksums: all cases passed"
