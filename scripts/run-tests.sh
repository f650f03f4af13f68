#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the unit and host suites on the Release build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
bash scripts/build.sh -DMARVOLI_BUILD_TESTS=ON

echo "== unit and host tests"
bash scripts/with-display.sh ctest --test-dir build --output-on-failure -j 2
