#!/usr/bin/env bash
# Shows morvane.exe under Wine on Xvfb and saves the window as docs/screenshot-windows.png; with a
# DPI (bash scripts/screenshot_windows.sh 144) the display is set to it and the picture is
# docs/screenshot-windows-DPIdpi.png.
source "$(dirname "$0")/common.sh"
# fonts-wine brings Marlett, which draws the caption buttons.
install_missing "${RUN_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WINE_PACKAGES[@]}" imagemagick fonts-wine x11-utils
source scripts/wine_test.sh

dpi=${1:-96}
output=docs/screenshot-windows.png
[ "$dpi" = 96 ] || output="docs/screenshot-windows-${dpi}dpi.png"
build_windows >/dev/null
trap 'kill "$MORVANE_PID" 2>/dev/null || true; /usr/lib/wine/wineserver -k 2>/dev/null || true; set_dpi 96; stop_display' EXIT
start_display
wine_prefix
set_dpi "$dpi"
"$WINE" build/windows/morvane.exe &
MORVANE_PID=$!
sleep "${MORVANE_SCREENSHOT_DELAY:-6}"
mkdir -p docs
# The window as Wine framed it: its X window's place and size.
geometry=$(xwininfo -name Morvane | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {printf "%dx%d+%d+%d", w, h, x, y}')
import -window root -crop "$geometry" +repage "$output"
echo "Saved $output ($geometry)"

# A job's failed rows, marked (docs/list-marks-windows.png): drawn by the real window's test, which
# runs such a job (only at 96 DPI, the README's picture).
if [ "$dpi" = 96 ]; then
  kill "$MORVANE_PID" 2>/dev/null || true
  shots=$(mktemp -d)
  MORVANE_SCREENSHOT_DIR="Z:${shots//\//\\}" "$WINE" build/windows/tests/window_tests.exe \
    --gtest_filter='RowMarksWindowTest.*' >/dev/null 2>&1
  python3 scripts/bmp_to_png.py "$shots/list-marks-windows.bmp" docs/list-marks-windows.png
  rm -rf "$shots"
  echo "Saved docs/list-marks-windows.png"
fi
