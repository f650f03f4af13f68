#!/usr/bin/env bash
# Times the Standalone app with a saved project: from launch until its window is on screen, and
# from a click on the window's close button until the process has ended (the state saved), with
# its peak and idle memory. Run under a display (scripts/with-display.sh gives a private Xvfb).
#
#   bash benchmarks/standalone-start-close.sh APP STATE [--in-settings] [--stock]
#
# --stock: the app is the framework's stock Standalone (no keyboard; it restores the project before
# it shows its window), as the project had before its own app.
#
# STATE is a plug-in state (marvoli-render --save-state makes one). It is put where the app keeps
# its state (~/.config/Marvoli.state), or with --in-settings as Base64 text in the settings file,
# where apps before the state file kept it (the app moves it on its first start; the second run
# shown is then the usual case).
set -euo pipefail
app=$(realpath "$1")
state=$(realpath "$2")
mode=${3:-}
stock=0
for option in "$@"; do [ "$option" = "--stock" ] && stock=1; done

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

legacy_settings() {
    # The framework's own Base64 ("<size>." then 6-bit groups from the lowest bit up, in its own
    # alphabet) inside a PropertiesFile document, as the stock Standalone wrapper saves it.
    python3 - "$1" "$2" <<'PY'
import base64, sys
data = open(sys.argv[1], 'rb').read()
n = len(data) - len(data) % 3
head = bytearray(n)
head[0::3], head[1::3], head[2::3] = data[2:n:3], data[1:n:3], data[0:n:3]
text = bytearray(base64.b64encode(bytes(head)))
text[0::4], text[1::4], text[2::4], text[3::4] = text[3::4], text[2::4], text[1::4], text[0::4]
juce = b".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
std = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
text = bytes(text).translate(bytes.maketrans(std, juce))
rest = int.from_bytes(data[n:], 'little')
tail = bytes(juce[(rest >> (6 * i)) & 63] for i in range(((len(data) - n) * 8 + 5) // 6))
with open(sys.argv[2], 'wb') as out:
    out.write(b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="filterState" val="')
    out.write(str(len(data)).encode() + b'.' + text + tail)
    out.write(b'"/>\n</PROPERTIES>\n')
PY
}

run_once() {
    local home=$1 label=$2
    local start shown opened closing ended pid app_pid idle
    start=$(now)
    HOME=$home /usr/bin/time -f "%M" -o "$home/peak-kb" "$app" > "$home/app.log" 2>&1 &
    pid=$!
    local window=""
    while [ -z "$window" ]; do
        window=$(xdotool search --onlyvisible --name '^Marvoli$' 2>/dev/null | head -1 || true)
        kill -0 $pid 2> /dev/null || { echo "the app ended before showing its window"; cat "$home/app.log"; exit 1; }
        [ -n "$window" ] || sleep 0.02
    done
    shown=$(now)
    # Opened once the keyboard's white shows (a note covers it while a project is being opened).
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local border=$(((WIDTH - 800) / 2))
    local kx=$((X + border + 400)) ky=$((Y + HEIGHT - border - 18))
    [ $stock = 1 ] || until import -window root -crop 1x1+$kx+$ky txt:- 2> /dev/null | grep -q '#FFFFFF\|#FEFEFE\|#FDFDFD'; do
        kill -0 $pid 2> /dev/null || { echo "the app ended while opening"; exit 1; }
        sleep 0.05
    done
    opened=$(now)
    sleep 2
    app_pid=$(pgrep -P $pid | head -1)
    idle=$(awk '/VmRSS/ { print $2 }' /proc/$app_pid/status)

    xdotool mousemove --sync $((X + WIDTH - 15)) $((Y + 13)) click 1
    closing=$(now)
    wait $pid || true
    ended=$(now)
    printf '%-30s window shown %5s s, project open %5s s after launch; ended %5s s after the close click; peak %5d MB, idle %5d MB\n' \
        "$label" "$(elapsed "$start" "$shown")" "$(elapsed "$start" "$opened")" "$(elapsed "$closing" "$ended")" \
        $(($(cat "$home/peak-kb") / 1024)) $((idle / 1024))
    [ -s "$home/app.log" ] && sed "s/^/    app: /" "$home/app.log"; : > "$home/app.log"
}

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config"
if [ "$mode" = "--in-settings" ]; then
    legacy_settings "$state" "$home/.config/Marvoli.settings"
    echo "settings file: $(($(stat -c %s "$home/.config/Marvoli.settings") / 1048576)) MB"
    run_once "$home" "state in the settings file"
else
    cp "$state" "$home/.config/Marvoli.state"
fi
run_once "$home" "state in its own file"
run_once "$home" "state in its own file (again)"
ls -la "$home/.config"
