#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in and installs it into the user's plug-in folders.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
bash scripts/build.sh -DMARVOLI_BUILD_TESTS=OFF
cmake --install build > /dev/null

echo "Installed:"
echo "  VST3        $HOME/.vst3/Marvoli.vst3"
echo "  LV2         $HOME/.lv2/Marvoli.lv2"
echo "  Standalone  $PWD/build/Marvoli_artefacts/Release/Standalone/Marvoli"
