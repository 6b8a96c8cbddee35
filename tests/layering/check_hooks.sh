#!/bin/bash
# The commit hooks in a throw-away repository: the pre-commit hook formats a
# staged file, stops at a file with unstaged changes, and the advice it gives
# then works as printed; the commit-msg hook refuses a long subject.
# Usage: check_hooks.sh SOURCE_FOLDER   (exit 77: git-clang-format missing)
set -u
src=$(cd "$1" && pwd)
command -v git-clang-format >/dev/null 2>&1 || { echo "git-clang-format not found: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
git init -q . && git config core.hooksPath "$src/scripts/hooks" || fail "git init"
cp "$src/.clang-format" .
lines() { for i in $(seq 1 12); do echo "int v$i = $i;"; done; }
lines >a.cpp
git add . && git commit -q -m "Start" || fail "first commit"

# A staged file alone: formatted and committed.
sed -i 's/^int v2 = 2;$/int   v2=2 ;/' a.cpp
git add a.cpp && git commit -q -m "Change v2" || fail "commit of a staged file"
[ "$(git show HEAD:a.cpp | sed -n 2p)" = "int v2 = 2;" ] || fail "staged line not formatted: $(git show HEAD:a.cpp | sed -n 2p)"

# Staged lines and, far from them, unstaged ones: the commit stops.
sed -i 's/^int v3 = 3;$/int   v3=30 ;/' a.cpp
git add a.cpp
sed -i 's/^int v12 = 12;$/int v12 = 120;/' a.cpp
if git commit -q -m "Change v3" 2>err; then fail "commit went through with unstaged changes"; fi
advice=$(grep '^  git clang-format' err | sed 's/^  //')
[ -n "$advice" ] || fail "no advice: $(cat err)"
# The advice as printed; git add -p is answered: stage the first hunk (the
# formatted line), not the second (the unstaged one).
printf 'y\nn\n' | bash -c "$advice" >out 2>&1 || fail "the advice failed: $advice: $(cat out)"
git commit -q -m "Change v3" || fail "commit after the advice"
[ "$(git show HEAD:a.cpp | sed -n 3p)" = "int v3 = 30;" ] || fail "line not formatted: $(git show HEAD:a.cpp | sed -n 3p)"
[ "$(git show HEAD:a.cpp | sed -n 12p)" = "int v12 = 12;" ] || fail "the unstaged line was committed"
[ "$(sed -n 12p a.cpp)" = "int v12 = 120;" ] || fail "the unstaged line was lost"

# commit-msg: a subject over 72 characters is refused.
echo "int v13 = 13;" >>a.cpp && git add a.cpp
if git commit -q -m "$(printf 'x%.0s' $(seq 1 73))" 2>/dev/null; then fail "long subject taken"; fi
echo "hooks: all passed"
