#!/usr/bin/env bash
# Writes the demo's MIDI file (a standard MIDI file, format 0): sixteen eighth notes at 120 bpm,
# a main-sample line around note 24 (the main sample's own pitch). Every note also steps the
# sequencer, so the eight variations play twice in turn. The output is committed as demo.mid;
# rerun this after changing the notes.
# Usage: tools/demo/make-demo-midi.sh [OUT.mid] [REPEATS]   (REPEATS plays the line that many times)
set -euo pipefail
out=${1:-"$(dirname "$0")/demo.mid"}
repeats=${2:-1}

ticks_per_quarter=480
eighth=240
gate=200                      # ticks a note is held
line=(24 31 27 34  36 34 31 27  29 32 36 39  31 35 38 43)
notes=()
for ((r = 0; r < repeats; ++r)); do notes+=("${line[@]}"); done
velocity=100

track=$(mktemp)
trap 'rm -f "$track"' EXIT

byte() { printf "\\x$(printf '%02x' "$1")"; }

# A MIDI variable-length quantity: 7 bits per byte, high bit set on all but the last.
vlq() {
    local v=$1 groups=()
    groups+=($((v & 0x7f)))
    while (( v >>= 7 )); do groups=($(( (v & 0x7f) | 0x80 )) "${groups[@]}"); done
    for g in "${groups[@]}"; do byte "$g"; done
}

{
    vlq 0; byte 0xff; byte 0x51; byte 3; byte 0x07; byte 0xa1; byte 0x20  # tempo 500000 us per quarter
    delta=0
    for note in "${notes[@]}"; do
        vlq "$delta"; byte 0x90; byte "$note"; byte "$velocity"
        vlq "$gate"; byte 0x80; byte "$note"; byte 0
        delta=$((eighth - gate))
    done
    vlq "$delta"; byte 0xff; byte 0x2f; byte 0                          # end of track
} > "$track"

length=$(stat -c %s "$track")
{
    printf 'MThd'; byte 0; byte 0; byte 0; byte 6
    byte 0; byte 0; byte 0; byte 1                                      # format 0, one track
    byte $((ticks_per_quarter >> 8)); byte $((ticks_per_quarter & 0xff))
    printf 'MTrk'
    byte $((length >> 24 & 0xff)); byte $((length >> 16 & 0xff)); byte $((length >> 8 & 0xff)); byte $((length & 0xff))
    cat "$track"
} > "$out"
echo "wrote $out (${#notes[@]} notes)"
