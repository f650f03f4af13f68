#!/usr/bin/env bash
# Draws the editor's pictures into Resources/ with ImageMagick: the two page backgrounds
# (four times the 800 × 500 window) and the icons, white or grey on transparency.
# Usage: tools/artwork/generate.sh [output-folder]   (default: Resources/)
set -euo pipefail
cd "$(dirname "$0")/../.."

out=${1:-Resources}
font=Resources/DMSans_400Regular.ttf
mkdir -p "$out"

# Every coordinate below is in window pixels; s scales it to the picture.
s=4
px() { local r=""; for v in "$@"; do r+="$(awk -v v="$v" -v s=$s 'BEGIN { printf "%g", v * s }') "; done; echo "${r% }"; }

# Palette: near-black ground, slightly lifted panels, hairline borders, the highlight purple.
ground_top="#18171d"
ground_bottom="#0d0d10"
panel_fill="#1c1b22"
panel_border="#2e2c37"
frame="#2a2831"
hairline="#26242d"
title="#ecebf0"
accent="#6b3387"

# Reproducible PNGs: no time stamps, RGBA kept even when a picture is opaque.
png_flags=(-strip -define png:exclude-chunks=date,time -define png:color-type=6 -define png:bit-depth=8)

# Drawing commands for a page are gathered in "extra" by the helpers below.
extra=()

# A rounded panel: x0 y0 x1 y1 in window pixels.
panel() {
    local a b c d
    read -r a b c d <<< "$(px "$1" "$2" "$3" "$4")"
    extra+=(-fill "$panel_fill" -stroke "$panel_border" -strokewidth $s
            -draw "roundrectangle $a,$b $c,$d $((10 * s)),$((10 * s))")
}

# A horizontal hairline: x0 x1 y.
hline() {
    local a b c
    read -r a b c <<< "$(px "$1" "$2" "$3")"
    extra+=(-stroke "$hairline" -strokewidth $s -draw "line $a,$c $b,$c")
}

background() {
    local target=$1
    local W=$((800 * s)) H=$((500 * s))
    local fa fb fc fd aa ab ac
    read -r fa fb fc fd <<< "$(px 10 10 790 490)"
    read -r aa ab ac <<< "$(px 388 412 49)"

    convert -size "${W}x${H}" "gradient:${ground_top}-${ground_bottom}" \
        \( -size "${W}x$((H / 2))" -define gradient:radii=$((W / 2)),$((H / 4)) "radial-gradient:#2a1d33-#0d0d1000" \) \
        -geometry "+0-$((H / 5))" -compose over -composite \
        -fill none -stroke "$frame" -strokewidth $s -draw "roundrectangle $fa,$fb $fc,$fd $((14 * s)),$((14 * s))" \
        -stroke none -fill "$title" -font "$font" -pointsize $((20 * s)) -kerning $((6 * s)) \
        -gravity north -annotate "+0+$((16 * s))" MARVOLI -gravity northwest \
        -stroke "$accent" -strokewidth $((2 * s)) -draw "line $aa,$ac $ab,$ac" \
        "${extra[@]}" \
        "${png_flags[@]}" "$target"
    extra=()
}

# DASHBOARD: main sample, variations, effects, and the free strip for the gain sliders.
panel 37 82 229 272; panel 240 82 763 272; panel 37 288 763 428
hline 49 751 326; hline 37 763 440
background "$out/DashboardBackground.png"

# SEQUENCER: one panel behind the grid.
panel 37 82 763 428
hline 49 751 128; hline 37 763 440
background "$out/SequencerBackground.png"

# Icons are drawn with round caps and joins so they stay soft when scaled down to 13 pixels.
# icon <file> <size> <colour> <stroke width> <primitives>: stroked shapes; "fill" primitives inside
# the list switch to solid shapes.
icon() {
    local target=$1 size=$2 colour=$3 width=$4 shapes=$5
    convert -size "${size}x${size}" xc:none \
        -draw "stroke-linecap round stroke-linejoin round fill none stroke '$colour' stroke-width $width $shapes" \
        "${png_flags[@]}" "$target"
}

# Import: an arrow dropping into a tray.
for variant in "ImportIconWhite #ffffff" "ImportIconGrey #8a8a8a"; do
    read -r name colour <<< "$variant"
    icon "$out/$name.png" 500 "$colour" 30 \
        "polyline 90,300 90,410 410,410 410,300  line 250,70 250,320  polyline 160,230 250,320 340,230"
done

# Power: a ring open at the top with a stroke through the gap.
icon "$out/PowerIcon.png" 200 white 16 "arc 38,42 162,166 -50,230  line 100,26 100,96"

# Circular arrow: a ring open at the top, with a head on its end pointing clockwise.
icon "$out/ResetIcon.png" 200 white 16 \
    "arc 38,38 162,162 -62,246  fill white stroke-width 6 polygon 115.1,29.9 72.8,16.3 88.9,65.8"

# Rewind: a bar and two triangles pointing left.
icon "$out/RewindIcon.png" 200 white 12 \
    "line 30,50 30,150  fill white polygon 52,100 110,54 110,146  polygon 112,100 170,54 170,146"

ls -l "$out"/*.png
