#!/usr/bin/env bash
# Times marvoli-render with a long main sample against the same render without it, with the peak
# memory of each (GNU time), so the cost of handing a long sound to the plug-in shows on its own.
#
#   bash benchmarks/render-long-sample.sh [TOOL] [MINUTES]
#
# TOOL defaults to build/tools/render/marvoli-render; the sound is a stereo 48 kHz 24-bit sine
# pair of MINUTES minutes (default 30) made with sox in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/tools/render/marvoli-render}")
minutes=${2:-30}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 2 -b 24 "$work/long.wav" synth $((minutes * 60)) sine 220 sine 330 vol 0.5
# One note of half a second at the start.
printf 'MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\x0d\0\x90\x18\x64\x83\x60\x80\x18\0\0\xff\x2f\0' > "$work/one.mid"
float_mb=$((minutes * 60 * 48000 * 2 * 4 / 1048576))
echo "main sample: $minutes min stereo at 48 kHz, $float_mb MB as floats"

run() {
    local label=$1
    shift
    # A display the framework cannot open keeps it headless.
    DISPLAY=:97 /usr/bin/time -f "%e %M" -o "$work/time" "$tool" "$@" "$work/one.mid" -o "$work/out.wav" --tail 1 \
        > "$work/summary" 2>&1 || { cat "$work/summary"; exit 1; }
    read -r seconds kb < "$work/time"
    printf '%-22s %7.2f s wall, peak %6d MB (%.2f x the floats)\n' "$label" "$seconds" $((kb / 1024)) \
        "$(awk -v a="$kb" -v b="$float_mb" 'BEGIN { printf "%.2f", a / 1024 / b }')"
    grep -o 'restored its state in [0-9.]* s' "$work/summary" || true
}

run "without a main sample"
run "with the main sample" --main "$work/long.wav"
