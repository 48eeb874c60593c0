#!/usr/bin/env bash
# scripts/check-docs over small Markdown files: which blocks it checks and which it passes over,
# and that each refusal names the file and the line of the Markdown file where the fault is.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-docs"
work=$(mktemp -d "${TMPDIR:-/tmp}/check-docs-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# run FILE...: sets status and err (standard error).
run() {
  status=0
  err=$(bash "$script" "$@" 2>&1 >/dev/null) || status=$?
}

# Blocks that parse, one indented inside a list item; blocks of other languages and of output text
# are not shell, whatever they hold.
cat >"$work/good.md" <<'EOF'
# Good

```sh
echo "it's fine"
```

- a step:

  ```bash
  for i in 1 2; do
    echo "$i"
  done
  ```

```shell
true
```

```cmake
find_package(Foo CONFIG REQUIRED) ${
```

```text
ovra: it's output ( not a command
```
EOF
run "$work/good.md"
[ "$status" -eq 0 ] || fail "good.md: status $status: $err"

# Each fault on its own line: the message names file:line as the Markdown file counts them.
# Line 4: the apostrophe of "system's" opens a quote inside ${...:?...} (bash stops at its end).
cat >"$work/bad.md" <<'EOF'
# Bad

```sh
X=${X:?set X to the CI system's build number}
```

- in a list:

  ```bash
  if true; then
    echo one
  fi fi
  ```

```
plain
```

```sh
echo never closed
EOF
run "$work/bad.md" "$work/good.md"
[ "$status" -eq 1 ] || fail "bad.md: status $status, wanted 1: $err"
for want in \
  "$work/bad.md:4: unexpected EOF while looking for matching" \
  "$work/bad.md:12: syntax error near unexpected token" \
  "$work/bad.md:15: a code block without a label" \
  "$work/bad.md:19: a code block that is never closed" \
  "check-docs: 4 block(s) failed of 2 file(s)"; do
  [[ "$err" == *"$want"* ]] || fail "bad.md: no \"$want\" in: $err"
done
[[ "$err" != *"good.md"* ]] || fail "good.md named next to bad.md: $err"

# A file that cannot be read is a usage error, not a pass.
run "$work/missing.md"
[ "$status" -eq 2 ] && [[ "$err" == *"cannot read $work/missing.md"* ]] || fail "missing file: status $status: $err"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "check-docs: all cases passed"
