#!/usr/bin/env bash
# Makes the small valid files the decoder fuzzers start from, one folder per format:
#   tests/fuzz/make-audio-seeds.sh OUT_DIR   ->  OUT_DIR/{wav,aiff,flac,ogg,mp3}/
# Needs sox and lame. The committed seeds in tests/fuzz/corpus/ were made with it.
set -euo pipefail
out=${1:?usage: make-audio-seeds.sh OUT_DIR}
mkdir -p "$out"/{wav,aiff,flac,ogg,mp3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A short tone with a fade, so the coders have something to code: 64 frames at 8 kHz.
# tone CHANNELS OUT_FILE [output format options...]
tone() {
  local ch=$1 file=$2
  shift 2
  sox -q -n -r 8000 -c "$ch" "$@" "$file" synth 0.008 sine 440 fade 0 0.008 0.004
}

for ch in 1 2; do
  for bits in 8 16 24 32; do
    enc=signed-integer
    [ "$bits" = 8 ] && enc=unsigned-integer
    tone "$ch" "$out/wav/pcm${bits}-${ch}ch.wav" -b "$bits" -e "$enc"
  done
  tone "$ch" "$out/wav/float32-${ch}ch.wav" -b 32 -e floating-point
  tone "$ch" "$out/aiff/pcm16-${ch}ch.aiff" -b 16
  tone "$ch" "$out/aiff/pcm24-${ch}ch.aiff" -b 24
  tone "$ch" "$out/flac/pcm16-${ch}ch.flac" -b 16
  tone "$ch" "$out/flac/pcm24-${ch}ch.flac" -b 24
  # Vorbis needs a longer input to make more than its headers.
  sox -q -n -r 8000 -c "$ch" -C -1 "$out/ogg/q-1-${ch}ch.ogg" synth 0.05 sine 440
  # MP3 with its gapless (LAME/Xing) header, and without it (-t).
  tone "$ch" "$tmp/in-${ch}.wav" -b 16
  lame --quiet -b 32 --resample 8 "$tmp/in-${ch}.wav" "$out/mp3/gapless-${ch}ch.mp3"
  lame --quiet -t -b 32 --resample 8 "$tmp/in-${ch}.wav" "$out/mp3/plain-${ch}ch.mp3"
done
