#!/bin/sh
# Builds the system, lays out a run directory and starts the main program.
#   sh scripts/run.sh [run directory]     (default: ./run)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
run_dir=$(realpath -m "${1:-$top/run}")
sh "$top/scripts/install_packages.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)"
cmake --install "$top/build" --prefix "$run_dir" >/dev/null
exec "$run_dir/qm病例管理系统"
