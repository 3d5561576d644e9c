#!/usr/bin/env bash
# scripts/check-format in a scratch repository with this project's
# .clang-format: code older than the style's commit is not judged, however
# it looks; a formatted change passes; an unformatted changed line, committed
# or not, in a changed or a new file, fails and is shown; an explicit base
# commit is honoured; no history to find the base in is reported.
#   check_format_test.sh SOURCE_DIR
set -uo pipefail
src="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
repo="$tmp/repo"
mkdir -p "$repo/scripts" && cd "$repo" || exit 1
cp "$src/scripts/check-format" scripts/
git init -q . && git config user.email t@example.org && git config user.name test && git config commit.gpgsign false
failures=0
expect() {  # expect STATUS WHAT [ARGS...]: runs the check, compares its exit status
  local want="$1" what="$2"; shift 2
  out="$(scripts/check-format "$@" 2>&1)"; local rc=$?
  if [ "$rc" -eq "$want" ]; then echo "ok: $what"; else
    echo "FAILED: $what: exit $rc, expected $want"; echo "$out"; failures=$((failures + 1)); fi
}

printf 'int  old( int x ){return x;}\n' >old.cpp
git add -A && git commit -qm old
expect 2 "no commit adds .clang-format: cannot check"

cp "$src/.clang-format" . && git add -A && git commit -qm style
expect 0 "old unformatted code is not judged"

printf 'int  old( int x ){return x;}\nint Added(int x) { return x + 1; }\n' >old.cpp
expect 0 "a formatted line added to an old file passes"

printf 'int  old( int x ){return x;}\nint Added(int x) { return x + 1; }\nint  bad( ){return 2;}\n' >old.cpp
expect 1 "an unformatted line, not committed, fails"
grep -q '^-int  bad( ){return 2;}' <<<"$out" && ! grep -q '^-int  old' <<<"$out" \
  && echo "ok: the unformatted line is shown, the old one is not" \
  || { echo "FAILED: the output shows the wrong lines:"; echo "$out"; failures=$((failures + 1)); }
git commit -qam bad
expect 1 "an unformatted line, committed, fails"
expect 0 "with the bad commit as base, nothing is judged" HEAD

printf 'int  old( int x ){return x;}\nint Added(int x) { return x + 1; }\nint bad() { return 2; }\n' >old.cpp
expect 0 "once formatted, it passes"
printf 'int  new_file( ){return 3;}\n' >new.h
expect 1 "a new file not yet added to git is judged whole"

[ "$failures" -eq 0 ]
