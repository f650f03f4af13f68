#!/usr/bin/env bash
# Synthesises the demo's sounds with sox into a folder (default build/demo): a plucked main
# sample pitched so that note 24 plays C3, and short percussive takes for the variations.
# Nothing here comes from a sample library; every sound is made from oscillators and noise.
# Usage: tools/demo/make-sounds.sh [FOLDER]
set -euo pipefail
dir=${1:-"$(dirname "$0")/../../build/demo"}
mkdir -p "$dir"

# Takes are stereo: the plug-in plays a mono take in the first output channel only.
# make NAME CHANNELS SYNTH-AND-EFFECTS...: one generator per channel; "remix -" folds them to mono.
make() { sox -q -r 48000 -c "$2" -n -b 24 "$dir/$1" "${@:3}"; }

make main.wav   2 synth 1.2 pluck C3 pluck C4 remix - fade 0 1.2 0.6 gain -6
make kick.wav   1 synth 0.35 sine 160:40 fade q 0.002 0.35 0.3 gain -3 channels 2
make snare.wav  2 synth 0.22 noise sine 190:150 remix - lowpass 6000 highpass 300 fade q 0.001 0.22 0.2 gain -9 channels 2
make hat.wav    1 synth 0.07 noise gain -6 highpass 7000 fade q 0.001 0.07 0.06 gain -6 channels 2
make tom.wav    1 synth 0.3 sine 240:120 fade q 0.002 0.3 0.26 gain -5 channels 2
make blip.wav   1 synth 0.15 square 660 gain -6 lowpass 3000 fade q 0.002 0.15 0.12 gain -10 channels 2
make clap.wav   1 synth 0.16 pinknoise gain -6 bandpass 1500 800 fade q 0.001 0.16 0.14 gain 4 channels 2
make stab.wav   3 synth 0.35 sawtooth C4 sawtooth E4 sawtooth G4 remix - gain -8 lowpass 2500 fade q 0.005 0.35 0.25 gain -8 channels 2
make shaker.wav 2 synth 0.12 noise noise gain -6 highpass 4000 fade q 0.04 0.12 0.07 gain -8
echo "sounds in $dir: $(cd "$dir" && ls *.wav | tr '\n' ' ')"
