#!/usr/bin/env bash
# Starts Morvane under Xvfb and writes docs/screenshot-linux.png, the window as a user sees it; then
# once per picture does what a user would and writes docs/dialog-open-file.png, dialog-folder.png,
# dialog-message.png and list-names.png (names with descenders and underscores, loaded from a
# workbook made with python3-openpyxl).
source "$(dirname "$0")/common.sh"
install_missing "${RUN_PACKAGES[@]}" xvfb xauth imagemagick x11-utils xdotool python3-openpyxl

program=build/linux/morvane
output=docs/screenshot-linux.png
[ -f build/linux/build.ninja ] || cmake --preset linux -DMORVANE_TESTS=OFF >/dev/null
cmake --build build/linux --target morvane -j2 >/dev/null
for tool in Xvfb import xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh needs $tool (Debian: xvfb, imagemagick, x11-utils)"; exit 1; }
done
fc-list :lang=zh family | grep -q . || echo "warning: no CJK font found; Chinese captions will show as boxes" >&2

# A free display number: one without a lock file or socket.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done

Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
morvane=""
workbooks=$(mktemp -d)
cleanup() {
  rm -rf "$workbooks"
  [ -n "$morvane" ] && kill "$morvane" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# The pictures show a user's folder, not this machine's: the program runs as
# /home/user/文档/morvane beside two workbooks, in a mount namespace of its own where /home is an
# empty tmpfs (its open-file dialog starts in the program's folder).
neutral_folder=/home/user/文档
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount --propagation private)
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "warning: no mount namespace here (unshare); the pictures show the build folder" >&2
  namespace=()
fi

/usr/bin/python3 - "$workbooks/names.xlsx" "$workbooks/季度报告.xlsx" <<'PYTHON'
import sys
import openpyxl
book = openpyxl.Workbook()
for name in ["报告_2024.pdf", "gjpqy_下划线.txt", "file_0001.txt", "file 0001.txt", "Typography_jpg.jpg",
             "季度报告_Q3.xlsx"]:
    book.active.append([name])
book.save(sys.argv[1])
other = openpyxl.Workbook()
other.active.append(["季度报告_Q3.xlsx"])
other.save(sys.argv[2])
PYTHON

# Starts the program; sets morvane to its process and window to its window once it has painted.
start_morvane() {
  if [ ${#namespace[@]} -eq 0 ]; then
    QT_QPA_PLATFORM=xcb "$program" 2>/dev/null &
  else
    "${namespace[@]}" sh -c 'mount -t tmpfs none /home && mkdir -p "$1" && cp "$2" "$1/morvane" &&
      cp "$3"/*.xlsx "$1/" && cd "$1" && HOME=/home/user QT_QPA_PLATFORM=xcb exec "$1/morvane"' \
      sh "$neutral_folder" "$PWD/$program" "$workbooks" 2>/dev/null &
  fi
  morvane=$!
  window=""
  for _ in $(seq 100); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Morvane"/ {print $1; exit}')
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "Morvane's window did not appear" >&2; exit 1; }
  sleep 1  # let it paint
}

start_morvane

mkdir -p docs
# Xvfb has no window manager, so the window has no frame: the client area is the whole picture.
import -window "$window" "$output"
echo "wrote $output ($(identify -format '%wx%h' "$output"))"

# Closed as a user would, with Esc, where xdotool is at hand.
if command -v xdotool >/dev/null; then
  xdotool windowfocus --sync "$window" key Escape 2>/dev/null || kill "$morvane"
  for _ in $(seq 30); do kill -0 "$morvane" 2>/dev/null || break; sleep 0.1; done
fi
kill "$morvane" 2>/dev/null || true
wait "$morvane" 2>/dev/null || true
morvane=""

# shot NAME ACTION...: starts the program, runs the xdotool actions (WINDOW: its window), waits
# for what they open and writes docs/NAME.png with the dark background cut off.
shot() {
  local name=$1
  shift
  start_morvane
  xdotool windowfocus --sync "$window"
  local action
  for action in "$@"; do
    # shellcheck disable=SC2086
    xdotool ${action//WINDOW/$window}
    sleep 0.3
  done
  sleep 1.5  # let the dialog paint
  import -window root "docs/$name.png"
  convert "docs/$name.png" -trim +repage "docs/$name.png"
  echo "wrote docs/$name.png ($(identify -format '%wx%h' "docs/$name.png"))"
  kill "$morvane"
  wait "$morvane" 2>/dev/null || true
  morvane=""
}

# Positions are in the window's client area: 打开表格：, 选择文件目录：, 编辑框2, 复制文件.
shot dialog-open-file "mousemove --window WINDOW 48 50 click 1"
shot dialog-folder "mousemove --window WINDOW 48 78 click 1"
# The source field emptied, then 复制文件: the job's message box.
shot dialog-message "mousemove --window WINDOW 180 78 click 1" "key ctrl+a BackSpace" \
  "mousemove --window WINDOW 48 157 click 1"

list_workbook=names.xlsx  # the dialog starts in its folder
[ ${#namespace[@]} -ne 0 ] || list_workbook="$workbooks/names.xlsx"
shot list-names "mousemove --window WINDOW 48 50 click 1" "sleep 1" "type --delay 20 $list_workbook" \
  "key Return"

# A job's failed rows, marked, with the reason's tip (docs/list-marks-linux.png): drawn by the real
# window's test, which runs such a job, where the tests are configured.
if cmake --build build/linux --target qt_tests -j2 >/dev/null 2>&1; then
  MORVANE_SCREENSHOT_DIR=docs QT_QPA_PLATFORM=offscreen build/linux/tests/qt_tests \
    --gtest_filter='*AJobsFailedRowsAreMarkedWithTheirReasons' >/dev/null
  echo "wrote docs/list-marks-linux.png"
fi
