#!/usr/bin/env bash
# Draws the program's artwork with ImageMagick: icon.png (512x512) and logovarn.png (footer logo).
# Run once by hand; the PNGs are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
IM=convert-im6.q16
command -v "$IM" >/dev/null || IM=convert

# Twelve dots on a circle, each nudged off its even position the way a historical
# temperament nudges the pitch classes off equal temperament.
dots=""
offsets=(0 -6 3 -9 5 -2 8 1 -5 4 -8 6)
colors=("#ffca28" "#ef5350" "#66bb6a" "#42a5f5" "#ab47bc" "#ffa726" "#26c6da" "#ffca28" "#ef5350" "#66bb6a" "#42a5f5" "#ab47bc")
for i in $(seq 0 11); do
  a=$(awk -v i="$i" -v o="${offsets[$i]}" 'BEGIN{pi=atan2(0,-1); print (i*30+o-90)*pi/180}')
  x=$(awk -v a="$a" 'BEGIN{printf "%.1f", 256+178*cos(a)}')
  y=$(awk -v a="$a" 'BEGIN{printf "%.1f", 256+178*sin(a)}')
  x2=$(awk -v x="$x" 'BEGIN{printf "%.1f", x+17}')
  dots+="fill ${colors[$i]} circle $x,$y $x2,$y "
  # faint tick at the equal-tempered place
  a0=$(awk -v i="$i" 'BEGIN{pi=atan2(0,-1); print (i*30-90)*pi/180}')
  tx1=$(awk -v a="$a0" 'BEGIN{printf "%.1f", 256+206*cos(a)}'); ty1=$(awk -v a="$a0" 'BEGIN{printf "%.1f", 256+206*sin(a)}')
  tx2=$(awk -v a="$a0" 'BEGIN{printf "%.1f", 256+222*cos(a)}'); ty2=$(awk -v a="$a0" 'BEGIN{printf "%.1f", 256+222*sin(a)}')
  dots+="stroke #b0bec5 stroke-width 5 line $tx1,$ty1 $tx2,$ty2 stroke none "
done

$IM -size 512x512 xc:none \
  -fill "#263238" -draw "roundrectangle 8,8 503,503 96,96" \
  -fill none -stroke "#37474f" -strokewidth 3 -draw "circle 256,256 256,78" -stroke none \
  -draw "$dots" \
  -fill white -draw "roundrectangle 196,130 222,300 13,13" \
  -fill white -draw "roundrectangle 290,130 316,300 13,13" \
  -fill white -draw "path 'M 196,280 A 60,60 0 0 0 316,280 L 290,280 A 34,34 0 0 1 222,280 Z'" \
  -fill white -draw "roundrectangle 243,330 269,410 12,12" \
  -fill white -draw "rectangle 243,318 269,345" \
  icon.png

$IM -size 360x90 xc:none \
  \( icon.png -resize 80x80 \) -geometry +5+5 -composite \
  -font DejaVu-Sans-Bold -pointsize 44 -fill "#37474f" -annotate +100+62 "Tonvela" \
  logovarn.png
