#!/bin/sh
# scripts/run.sh without a graphical desktop: it says in one line what is
# needed and stops before it installs or builds anything; with a display
# (X11 or Wayland) it goes on.  The script runs from a copy whose package
# step is a stand-in that notes it was reached and stops the script there.
#   sh test_run_script.sh <path of scripts/run.sh>
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$script" "$work/scripts/run.sh"
cat > "$work/scripts/install_packages.sh" <<'STUB'
touch "$(dirname "$0")/../reached"
exit 3
STUB
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Neither DISPLAY nor WAYLAND_DISPLAY: status 1, one line naming both, nothing done.
env -u DISPLAY -u WAYLAND_DISPLAY sh "$work/scripts/run.sh" "$work/run" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "without a display the status is $status, not 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "without a display the message is not one line: $(cat "$work/err")"
grep -q DISPLAY "$work/err" && grep -q WAYLAND_DISPLAY "$work/err" || fail "the message names neither variable"
[ ! -s "$work/out" ] || fail "something went to standard output: $(cat "$work/out")"
[ ! -e "$work/reached" ] || fail "without a display the packages step ran"
[ ! -e "$work/build" ] && [ ! -e "$work/run" ] || fail "without a display something was built or installed"

# Empty variables count as unset.
env DISPLAY= WAYLAND_DISPLAY= sh "$work/scripts/run.sh" "$work/run" >/dev/null 2>&1
status=$?
[ "$status" -eq 1 ] || fail "with empty variables the status is $status, not 1"

# An X display or a Wayland one: the script goes on to the packages step.
for variables in "DISPLAY=:0" "WAYLAND_DISPLAY=wayland-0"; do
    rm -f "$work/reached"
    env -u DISPLAY -u WAYLAND_DISPLAY $variables sh "$work/scripts/run.sh" "$work/run" >/dev/null 2>&1
    status=$?
    [ "$status" -eq 3 ] && [ -e "$work/reached" ] || fail "with $variables the script stopped before the packages step (status $status)"
done

[ "$failures" -eq 0 ] && echo "PASS: run.sh checks for a display first" && exit 0
exit 1
