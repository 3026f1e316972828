#!/usr/bin/env bash
# Renders packaging/linux/morvane.svg to the PNG sizes desktops look for in the hicolor theme,
# packaging/linux/icons/NxN/morvane.png, and to the Windows icon src/platform/win32/morvane.ico in
# every size Windows uses (16 to 256 px, 256 stored as PNG). Needs rsvg-convert and icotool
# (Debian: librsvg2-bin, icoutils).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "make_icons.sh needs rsvg-convert (Debian: librsvg2-bin)"; exit 1; }
command -v icotool >/dev/null || { echo "make_icons.sh needs icotool (Debian: icoutils)"; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "packaging/linux/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" packaging/linux/morvane.svg -o "packaging/linux/icons/${size}x${size}/morvane.png"
done
echo "wrote packaging/linux/icons/*/morvane.png"

windows=$(mktemp -d)
trap 'rm -rf "$windows"' EXIT
sizes=()
for size in 16 20 24 32 40 48 64 96 128; do
  rsvg-convert -w "$size" -h "$size" packaging/linux/morvane.svg -o "$windows/$size.png"
  sizes+=("$windows/$size.png")
done
rsvg-convert -w 256 -h 256 packaging/linux/morvane.svg -o "$windows/256.png"
icotool --create --output src/platform/win32/morvane.ico "${sizes[@]}" --raw="$windows/256.png"
echo "wrote src/platform/win32/morvane.ico"
