#!/usr/bin/env bash
# Measures the CPU that the Standalone app uses with its window open and idle: user + system
# time over a number of seconds, as a percentage of one core. Needs an X display (a private
# Xvfb is started when there is none). Optionally saves a screenshot of the screen.
# Usage: scripts/measure-window-cpu.sh [seconds] [screenshot.png]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
screenshot=${2:-}
app=${MARVOLI_STANDALONE:-build/Marvoli_artefacts/Release/Standalone/Marvoli}
[ -x "$app" ] || { echo "no Standalone app at $app (build the Marvoli_Standalone target)"; exit 1; }

measure() {
    "$app" >/dev/null 2>&1 &
    local pid=$!
    sleep 5 # let the window open and settle

    local ticks=$(getconf CLK_TCK)
    local before after
    before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    sleep "$seconds"
    after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")

    if [ -n "$screenshot" ]; then
        import -window root "$screenshot" || true
    fi

    kill "$pid"
    wait "$pid" 2>/dev/null || true

    awk -v d=$((after - before)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "Standalone window open for %d s: %.2f s CPU = %.1f %% of one core\n", s, d / t, 100 * d / t / s }'
}

export -f measure
export app seconds screenshot
bash scripts/with-display.sh bash -c measure
