#!/usr/bin/env bash
# Configures and builds the project into build/ (Release, Ninja, ccache, two jobs).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" > "$BUILD_DIR.configure.log" 2>&1 \
    || { cat "$BUILD_DIR.configure.log"; exit 1; }
ninja -C "$BUILD_DIR" -j "${JOBS:-2}"
