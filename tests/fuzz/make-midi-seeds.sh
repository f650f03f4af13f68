#!/usr/bin/env bash
# Writes the seed corpus of the MIDI reader's fuzzer (tests/fuzz/corpus/midi): standard MIDI files
# that use what the standard allows, and files broken in the ways a lenient reader lets through.
set -euo pipefail
out=${1:-$(dirname "$0")/corpus/midi}
mkdir -p "$out"

# Bytes from hex pairs ("4d 54 68 64") to a file.
bytes() { local file=$1; shift; printf '%b' "$(printf '\\x%s' $*)" > "$out/$file"; }
# A chunk: type (hex), then body (hex pairs); the length is counted here.
chunk() { local type=$1; shift; local n=$#; printf '%s %02x %02x %02x %02x %s' "$type" $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255)) "$*"; }
mthd() { chunk "4d 54 68 64" 00 "$1" 00 "$2" "$3" "$4"; } # format, tracks, division (two bytes)
mtrk() { chunk "4d 54 72 6b" "$@" 00 ff 2f 00; }           # events, then end of track

note="00 90 3c 64 83 60 80 3c 00"
tempo60="00 ff 51 03 0f 42 40"

# Allowed by the standard.
bytes format0-running-status.mid $(mthd 00 01 01 e0) $(mtrk 00 90 3c 64 60 3e 64 00 80 3c 00 00 3e 00)
bytes format1-tempo-map.mid $(mthd 01 02 01 e0) $(mtrk $tempo60 83 60 ff 51 03 07 a1 20 00 ff 58 04 04 02 18 08) $(mtrk $note 00 c1 05 00 e1 00 40 00 d1 30)
bytes format2-sequences.mid $(mthd 02 02 00 60) $(mtrk $note) $(mtrk $tempo60 $note)
bytes smpte-25fps.mid $(mthd 00 01 e7 28) $(mtrk $tempo60 $note)
bytes smpte-29.97fps.mid $(mthd 00 01 e3 64) $(mtrk 97 35 90 3c 64)
bytes sysex-continuation.mid $(mthd 00 01 01 e0) $(mtrk 00 f0 03 43 12 00 60 f7 02 34 f7 00 90 3c 64)
bytes sysex-escape.mid $(mthd 00 01 01 e0) $(mtrk 00 f7 02 f8 fa 30 90 3c 64 00 f0 02 7e f7)
bytes unknown-chunk-long-header.mid $(chunk "4d 54 68 64" 00 00 00 01 01 e0 aa bb) $(chunk "58 46 49 48" 01 02 03) $(mtrk $note)
bytes meta-text.mid $(mthd 00 01 01 e0) $(mtrk 00 ff 03 04 6c 65 61 64 00 ff 00 00 00 ff 21 01 00 00 ff 59 02 00 00 $note)

# Broken.
bytes bytes-after-end-of-track.mid $(mthd 00 01 01 e0) $(chunk "4d 54 72 6b" 00 90 3c 64 00 ff 2f 00 00)
bytes one-note.mid $(mthd 00 01 01 e0) $(mtrk $note)
head -c -1 "$out/one-note.mid" > "$out/cut-short.mid"
bytes sysex-without-end.mid $(mthd 00 01 01 e0) $(mtrk 00 f0 03 43 12 00 00 90 3c 64)
bytes meta-past-chunk.mid $(mthd 00 01 01 e0) $(mtrk 00 ff 01 40 61)
bytes data-without-status.mid $(mthd 00 01 01 e0) $(mtrk 00 3c 64)
bytes tempo-two-bytes.mid $(mthd 00 01 01 e0) $(mtrk 00 ff 51 02 07 a1 $note)
bytes division-zero.mid $(mthd 00 01 00 00) $(mtrk $note)
bytes missing-track.mid $(mthd 01 02 01 e0) $(mtrk $note)
