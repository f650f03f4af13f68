#!/usr/bin/env bash
# Renders the demo through the built VST3 bundle: synthesises the sounds (build/demo), then plays
# demo.mid with the main sample and eight variations, each through its own effects.
# Usage: tools/demo/render-demo.sh [OUT.wav] [extra marvoli-render options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out=${1:-demo.wav}
shift || true
tool=${MARVOLI_RENDER:-"$root/build/tools/render/marvoli-render"}
sounds=${MARVOLI_DEMO_SOUNDS:-"$root/build/demo"}

[ -x "$tool" ] || { echo "no marvoli-render at $tool (build the project first)" >&2; exit 1; }
bash "$root/tools/demo/make-sounds.sh" "$sounds" > /dev/null

# Variation n plays through rack (sound) n - 1.
"$tool" "$root/tools/demo/demo.mid" -o "$out" \
    --main "$sounds/main.wav" \
    --slot 1.1="$sounds/kick.wav" \
    --slot 2.1="$sounds/snare.wav" \
        --param sound_1_echo_attribute=375 --param sound_1_echo_mix=40 \
    --slot 3.1="$sounds/hat.wav" --slot 3.2="$sounds/shaker.wav" \
    --slot 4.1="$sounds/tom.wav" \
        --param sound_3_space_attribute=70 --param sound_3_space_mix=25 \
    --slot 5.1="$sounds/blip.wav" \
        --param sound_4_pitch_attribute=7 --param sound_4_pitch_mix=100 \
    --slot 6.1="$sounds/clap.wav" \
        --param sound_5_chorus_attribute=80 --param sound_5_chorus_mix=70 --param sound_5_space_mix=25 \
    --slot 7.1="$sounds/stab.wav" \
        --param sound_6_warmth_attribute=90 --param sound_6_warmth_mix=80 \
        --param sound_6_echo_attribute=250 --param sound_6_echo_mix=30 \
    --slot 8.1="$sounds/kick.wav" --slot 8.2="$sounds/hat.wav" --param variation_8_slot_2_volume=-3 \
    --param mix=70 --param output=-3 \
    "$@"
