#!/bin/sh
# Builds the system and runs every test.  Starts its own X server (Xvfb)
# for the tests that need a real display.
#   sh scripts/test.sh [--sanitize] [ctest arguments]
# --sanitize builds in build-sanitize with AddressSanitizer and
# UndefinedBehaviorSanitizer and fails a test on any report they make.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-tests"
sanitize=OFF
if [ "${1:-}" = "--sanitize" ]; then
    shift
    sanitize=ON
    build="$top/build-sanitize"
fi
sh "$top/scripts/install_packages.sh"
if [ "$sanitize" = ON ]; then
    launcher=""
    if command -v ccache >/dev/null 2>&1; then
        launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    fi
    # shellcheck disable=SC2086
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DQM_SANITIZE=ON $launcher >/dev/null
    # Every program the tests start, the installed ones included, reports to
    # the test's output and fails on the first fault; what the libraries
    # beneath us (Qt, fontconfig, ...) keep or do is listed, with the reason,
    # in the suppression files.
    supp="$top/scripts/sanitize"
    # intercept_strndup=0: every program that opens the X display goes through
    # libxkbcommon-x11, which copies the atom names of the server's replies
    # (not NUL-terminated) with strndup; the sanitizer's own strndup reports
    # that as a read past the buffer.  It is the keyboard library's, not ours.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_strndup=0"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
    # Instrumented test functions run several times slower than QtTest's
    # five minutes per function allow on a loaded machine.
    export QTEST_FUNCTION_TIMEOUT=1200000
else
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)"

# A display of our own, on the first free number from 90 on, with a window
# manager on it as a user's desktop has.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wm_pid=""
trap 'kill $wm_pid $xvfb_pid 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -e "/tmp/.X11-unix/X$display" ] && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.1; done
export DISPLAY=":$display"
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# Tests look at whether a window manager runs: wait until it has announced itself.
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    [ $i -lt 100 ] || { echo "the window manager did not start" >&2; exit 1; }
    i=$((i + 1)); sleep 0.1
done

# Further arguments go to ctest, e.g. --repeat until-fail:10
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
