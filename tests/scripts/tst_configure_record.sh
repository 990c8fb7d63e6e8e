#!/usr/bin/env bash
# quor_configure records the options a build was configured with, so that the
# next run skips cmake: only a configure that succeeded may be recorded, also
# for a caller that does not stop at the first failure.
set -u
common=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A checkout of its own around the real script, and a cmake that fails while
# $work/fail exists and otherwise writes the build folder's build.ninja.
mkdir -p "$work/root/scripts/lib" "$work/bin"
cp "$common" "$work/root/scripts/lib/common.sh"
cat > "$work/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
echo "$*" >> "$FAKE_CMAKE_LOG"
# Like cmake, it makes the build folder before it can fail.
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && dir=$2 && mkdir -p "$dir"
  shift
done
[ -e "$FAKE_CMAKE_FAIL" ] && exit 1
[ -n "${dir:-}" ] && : > "$dir/build.ninja"
exit 0
CMAKE
chmod +x "$work/bin/cmake"
export PATH=$work/bin:$PATH FAKE_CMAKE_LOG=$work/calls FAKE_CMAKE_FAIL=$work/fail
unset CI

failures=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected $3, got $2"
    failures=$((failures + 1))
  fi
}
calls() { [ -f "$work/calls" ] && wc -l < "$work/calls" || echo 0; }
stamp=$work/root/build/t/.quor-configured-with

# Sourced into a shell without set -e, as a caller of the library may be.
run() { bash -c '. "$1/root/scripts/lib/common.sh"; quor_configure t -DX=1' _ "$work" >/dev/null 2>&1; }

: > "$work/fail"
run; check "failed configure returns its failure" $? 1
check "failed configure is not recorded" "$([ -e "$stamp" ] && echo yes || echo no)" no
# cmake left a build.ninja behind, as a configure that fails late does.
: > "$work/root/build/t/build.ninja"
run
check "a configure that failed before is run again" "$(calls)" 2
rm "$work/fail"
run; check "configure succeeds" $? 0
check "successful configure is recorded" "$([ -e "$stamp" ] && echo yes || echo no)" yes
check "successful configure ran cmake" "$(calls)" 3
run
check "recorded configure is skipped" "$(calls)" 3

# quor_build does not go on to compile after a failed configure.
rm -rf "$work/root/build"
: > "$work/fail"
bash -c '. "$1/root/scripts/lib/common.sh"; quor_build t' _ "$work" >/dev/null 2>&1
check "build after a failed configure" $? 1
check "no compile after a failed configure" "$(grep -c -- --build "$work/calls")" 0

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
