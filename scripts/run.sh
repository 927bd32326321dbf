#!/bin/sh
# Builds the system, lays out a run directory and starts the main program.
#   sh scripts/run.sh [run directory]     (default: ./run)
# The programs are desktop programs: without a graphical desktop (over ssh,
# say) nothing is built and the script says what is missing.
set -eu
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no graphical desktop (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a terminal on the desktop, or with an X display, e.g. ssh -X." >&2
    exit 1
fi
top=$(cd "$(dirname "$0")/.." && pwd)
run_dir=$(realpath -m "${1:-$top/run}")
sh "$top/scripts/install_packages.sh"
# Only what the run directory holds: no tests, no benchmarks.
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DQM_BENCH=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)"
cmake --install "$top/build" --prefix "$run_dir" >/dev/null
exec "$run_dir/qm病例管理系统"
