#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in and marvoli-render, installs the plug-in into the
# user's plug-in folders, and renders the demo through the built VST3 bundle to demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
bash scripts/build.sh -DMARVOLI_BUILD_TESTS=OFF -DMARVOLI_BUILD_TOOLS=ON
cmake --install build > /dev/null

echo "Installed:"
echo "  VST3        $HOME/.vst3/Marvoli.vst3"
echo "  LV2         $HOME/.lv2/Marvoli.lv2"
echo "  Standalone  $PWD/build/Marvoli_artefacts/Release/Standalone/Marvoli"
echo "Demo (tools/demo/demo.mid with synthesised sounds, through the VST3 bundle):"
bash tools/demo/render-demo.sh "$PWD/demo.wav"
