#!/usr/bin/env bash
# How much faster than real time marvoli-render plays (a) the demo and (b) a worst case: eight
# variations of three stereo takes each, every effect wet (pitch +7, echo, space, chorus,
# warmth), a note every quarter second for 20 s so that all eight racks keep sounding.
# Prints the tool's own summary lines (rendered audio seconds over wall seconds) and the CPU time
# of each run, which is the fairer figure on a busy machine. Extra arguments go to both renders
# (for example --block 256). Needs a build
# with the tools (the default). Run it on a quiet machine; it is a measurement, not a test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool=${MARVOLI_RENDER:-"$root/build/tools/render/marvoli-render"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

TIMEFORMAT="  CPU %U s user + %S s system, wall %R s"

echo "== demo"
time MARVOLI_DEMO_SOUNDS="$work/demo" bash "$root/tools/demo/render-demo.sh" "$work/demo.wav" "$@"

echo "== worst case: 8 variations x 3 stereo takes, all effects wet"
for k in 1 2 3; do
    sox -q -r 48000 -c 2 -n -b 24 "$work/take$k.wav" synth 1.0 sawtooth $((110 * k)) pinknoise gain -12 fade q 0.005 1.0 0.3
done
bash "$root/tools/demo/make-demo-midi.sh" "$work/worst.mid" 5 > /dev/null
args=()
for v in 1 2 3 4 5 6 7 8; do
    for k in 1 2 3; do args+=(--slot "$v.$k=$work/take$k.wav"); done
    n=$((v - 1))
    args+=(--param "sound_${n}_pitch_attribute=7" --param "sound_${n}_pitch_mix=100"
           --param "sound_${n}_echo_mix=50" --param "sound_${n}_space_mix=50"
           --param "sound_${n}_chorus_mix=50" --param "sound_${n}_warmth_mix=50")
done
time "$tool" "$work/worst.mid" -o "$work/worst.wav" "${args[@]}" --param output=-12 "$@"
