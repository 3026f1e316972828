#!/usr/bin/env bash
# Renders packaging/linux/morvane.svg to the PNG sizes desktops look for in the hicolor theme:
# packaging/linux/icons/NxN/morvane.png. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "make_icons.sh needs rsvg-convert (Debian: librsvg2-bin)"; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "packaging/linux/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" packaging/linux/morvane.svg -o "packaging/linux/icons/${size}x${size}/morvane.png"
done
echo "wrote packaging/linux/icons/*/morvane.png"
