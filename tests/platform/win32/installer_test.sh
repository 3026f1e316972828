#!/usr/bin/env bash
# Tries the NSIS installer under Wine as a Windows user would, in a prefix of its own: installs and
# uninstalls it silently and checks what a user gets (the program, the Start-menu entry, the
# uninstaller registered for the user); installs over a running Morvane and uninstalls while it
# runs, silently and through the retry box, and checks that neither is reported as done while the
# old program stays; checks the installer's integrity value as the installer does; and checks that
# Wine left no menu entry or icon in the home folder. Usage: installer_test.sh SETUP.exe
# Run by scripts/wine_test.sh, which sets WINE and the display (the running Morvane needs one).
set -euo pipefail
setup=$(realpath "$1")
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=/usr/lib/wine/wineserver
# Wine's menu builder would copy every Start-menu entry and icon into the home folder.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -n "${DISPLAY:-}" ] || { echo "installer_test: needs a display (scripts/wine_test.sh starts one)"; exit 1; }
work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
cleanup() {
  WINEPREFIX="$work/prefix" "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# What Wine would leave for this program in the home folder (other engineers' Wine runs may add
# their own entries meanwhile, so only this program's count).
home_entries() {
  local folder
  for folder in .local/share/applications .local/share/icons .config/menus .local/share/desktop-directories \
    .local/share/mime; do
    [ -d "$HOME/$folder" ] && find "$HOME/$folder" 2>/dev/null
  done | grep -iE 'morvane|表格名单复制工具' | sort || true
}
home_before=$(home_entries)

"$WINE" wineboot -i >/dev/null 2>&1 || true

failures=0
check() {  # check WHAT COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "  ok: $what"; else echo "  FAILED: $what"; failures=$((failures + 1)); fi
}
absent() {  # absent WHAT COMMAND...: the command must fail
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "  FAILED: $what"; failures=$((failures + 1)); else echo "  ok: $what"; fi
}
exits_with() {  # exits_with WHAT CODE ACTUAL
  if [ "$3" = "$2" ]; then echo "  ok: $1 (exit code $3)"; else echo "  FAILED: $1 (exit code $3, not $2)"; failures=$((failures + 1)); fi
}

user_folder=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
program_folder="$user_folder/AppData/Local/Programs/Morvane"
windows_program_folder="C:\\users\\$(basename "$user_folder")\\AppData\\Local\\Programs\\Morvane"
shortcut="$user_folder/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/表格名单复制工具.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane'
version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

# The user's side: answers the retry box, closes Morvane, clicks through the pages.
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -municode -static -o "$work/driver.exe" \
  "$source_dir/tests/platform/win32/installer_driver.cpp" -lversion
driver() { "$WINE" "$work/driver.exe" "$@" 2>/dev/null | tr -d '\r'; }
# The same installer blind to Morvane's window, as when the program is still starting and has
# none yet: only the checks of its file operations stand between it and the running program.
makensis -V1 -INPUTCHARSET UTF8 -DWINDOW_CLASS=NoSuchWindowClass -DVERSION="$version" \
  -DPROGRAM="$source_dir/build/windows/morvane.exe" -DICON="$source_dir/src/platform/win32/morvane.ico" \
  -DOUTPUT="$work/blind-setup.exe" "$source_dir/packaging/windows/morvane.nsi"

registered_version() { "$WINE" reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ {print $3}'; }
start_morvane() {
  "$WINE" "$program_folder/morvane.exe" >/dev/null 2>&1 &
  check "Morvane started, its window shown" driver wait-morvane
}
# An older version in place: the program marked as other than the new one, registered as 0.9.
make_old_version() {
  cp "$program_folder/morvane.exe" "$work/old.exe"
  printf 'an older Morvane' >>"$work/old.exe"
  cp "$work/old.exe" "$program_folder/morvane.exe"
  "$WINE" reg add "$key" /v DisplayVersion /t REG_SZ /d 0.9 /f >/dev/null 2>&1
}
old_version_stays() {
  check "$1: the old program in place" cmp -s "$work/old.exe" "$program_folder/morvane.exe"
  check "$1: ... still registered as the old version" test "$(registered_version)" = 0.9
  check "$1: ... with its uninstaller and Start-menu entry" test -f "$program_folder/uninstall.exe" -a -f "$shortcut"
  absent "$1: ... and no new file left beside it" compgen -G "$program_folder/*.new"
}

echo "== silent install for the current user"
"$WINE" "$setup" /S
"$WINESERVER" -w
check "morvane.exe in the user's programs folder" test -f "$program_folder/morvane.exe"
check "the uninstaller beside it" test -f "$program_folder/uninstall.exe"
check "Start-menu entry 表格名单复制工具" test -f "$shortcut"
entry=$("$WINE" reg query "$key" 2>/dev/null | tr -d '\r' || true)
# reg prints only ASCII through a pipe; the user's registry file holds the name as UTF-16 escapes.
check "registered for the user with its name 表格名单复制工具" grep -qF \
  '"DisplayName"="\x8868\x683c\x540d\x5355\x590d\x5236\x5de5\x5177 (Morvane)"' "$WINEPREFIX/user.reg"
check "... its version" test "$(registered_version)" = "$version"
check "... its icon" grep -qi 'DisplayIcon.*morvane\.exe,0' <<<"$entry"
check "... its size in KiB" test "$(grep -oi 'EstimatedSize *REG_DWORD *0x[0-9a-f]*' <<<"$entry" | awk '{printf "%d", $3}')" \
  -ge $(($(stat -c %s "$program_folder/morvane.exe") / 1024))
check "... and how to remove it silently" grep -qi 'QuietUninstallString.*uninstall\.exe" /S' <<<"$entry"
absent "nothing for all users (no administrator rights used)" "$WINE" reg query \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane'
check "the uninstaller it wrote passes its own integrity check" \
  /usr/bin/python3 "$source_dir/packaging/windows/installer_integrity.py" "$program_folder/uninstall.exe"

echo "== what Explorer shows of the installer"
check "its maker" test "$(driver version-text "Z:$setup" CompanyName)" = "Morvane 开发者"
check "its copyright" test "$(driver version-text "Z:$setup" LegalCopyright)" = "© 2026 Morvane 开发者"

echo "== installing over a running Morvane, and uninstalling while it runs"
make_old_version
start_morvane
status=0; "$WINE" "$setup" /S || status=$?
exits_with "silent install: refused" 2 "$status"
old_version_stays "silent install"
"$WINE" "$setup" >/dev/null 2>&1 &
installer=$!
text=$(driver answer cancel)
status=0; wait "$installer" || status=$?
check "interactive install: the box asks in Chinese to close it and retry" grep -q '正在运行.*重试' <<<"${text//$'\n'/ }"
exits_with "interactive install: cancelled" 1 "$status"
old_version_stays "interactive install, cancelled"
# _?= runs the uninstaller in place, so that the caller gets its exit code.
status=0; "$WINE" "$program_folder/uninstall.exe" /S "_?=$windows_program_folder" || status=$?
exits_with "silent uninstall: refused" 2 "$status"
old_version_stays "silent uninstall"
"$WINE" "$program_folder/uninstall.exe" "_?=$windows_program_folder" >/dev/null 2>&1 &
uninstaller=$!
text=$(driver answer cancel)
status=0; wait "$uninstaller" || status=$?
check "interactive uninstall: the box asks in Chinese to close it and retry" grep -q '正在运行.*重试' <<<"${text//$'\n'/ }"
exits_with "interactive uninstall: cancelled" 1 "$status"
old_version_stays "interactive uninstall, cancelled"
status=0; "$WINE" "$work/blind-setup.exe" /S || status=$?
exits_with "silent install, the window not seen: refused as the program cannot be replaced" 2 "$status"
old_version_stays "install, window not seen"
# That run left its uninstaller (which removes the same files), blind to the window too.
status=0; "$WINE" "$program_folder/uninstall.exe" /S "_?=$windows_program_folder" || status=$?
exits_with "silent uninstall, the window not seen: refused as the program cannot be removed" 2 "$status"
old_version_stays "uninstall, window not seen"

echo "== the old program closed and retried"
"$WINE" "$setup" >/dev/null 2>&1 &
installer=$!
driver answer retry close-morvane-first >/dev/null
"$WINE" "$work/driver.exe" click-through >/dev/null 2>&1 || true
status=0; wait "$installer" || status=$?
driver close-morvane >/dev/null || true
exits_with "interactive install: done" 0 "$status"
absent "... the old program replaced" cmp -s "$work/old.exe" "$program_folder/morvane.exe"
check "... the new version registered" test "$(registered_version)" = "$version"
start_morvane
"$WINE" "$program_folder/uninstall.exe" >/dev/null 2>&1 &
driver answer retry close-morvane-first >/dev/null
"$WINE" "$work/driver.exe" click-through >/dev/null 2>&1 || true
"$WINESERVER" -w
absent "interactive uninstall: the programs folder is gone" test -e "$program_folder"
absent "... the Start-menu entry is gone" test -e "$shortcut"
absent "... the registration is gone" "$WINE" reg query "$key"

echo "== silent uninstall, waited for"
# The folder as the README gives it, and as some scripts write it, with a closing backslash.
for folder in "$windows_program_folder" "$windows_program_folder\\"; do
  "$WINE" "$setup" /S
  status=0; "$WINE" "$program_folder/uninstall.exe" /S "_?=$folder" || status=$?
  exits_with "run in place with _?=$folder: done" 0 "$status"
  absent "... the program is gone when it returns" test -e "$program_folder/morvane.exe"
  absent "... the Start-menu entry too" test -e "$shortcut"
  absent "... and the registration" "$WINE" reg query "$key"
  check "... only the uninstaller itself is left, for the caller to delete" \
    test "$(ls -A "$program_folder")" = uninstall.exe
  rm -f "$program_folder/uninstall.exe"
  rmdir "$program_folder"
done

echo "== silent uninstall"
"$WINE" "$setup" /S
"$WINE" "$program_folder/uninstall.exe" /S
# It returns at once: a copy of it in the temporary folder removes the program.
"$WINESERVER" -w
absent "the programs folder is gone" test -e "$program_folder"
absent "the Start-menu entry is gone" test -e "$shortcut"
absent "the registration is gone" "$WINE" reg query "$key"

echo "== the installer's integrity value"
check "the installer passes the check package.sh makes" \
  /usr/bin/python3 "$source_dir/packaging/windows/installer_integrity.py" "$setup"
# A copy with one bit flipped: in the stored CRC-32 (the last 4 bytes the first header counts), or
# in the compressed body halfway between the first header and it.
corrupt_copy() {  # corrupt_copy stored-value|body OUTPUT
  /usr/bin/python3 - "$setup" "$1" "$2" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
first = next(o for o in range(512, len(data), 512) if data[o + 4:o + 20] == struct.pack("<I", 0xDEADBEEF) + b"NullsoftInst")
stored = first + struct.unpack_from("<I", data, first + 24)[0] - 4
data[stored if sys.argv[2] == "stored-value" else (first + stored) // 2] ^= 0x01
open(sys.argv[3], "wb").write(data)
EOF
}
for where in stored-value body; do
  corrupt_copy "$where" "$work/corrupt-setup.exe"
  absent "one byte of the $where changed: the check fails" \
    /usr/bin/python3 "$source_dir/packaging/windows/installer_integrity.py" "$work/corrupt-setup.exe"
  status=0; "$WINE" "$work/corrupt-setup.exe" /S >/dev/null 2>&1 || status=$?
  exits_with "... and the installer itself refuses to start" 2 "$status"
  absent "... having installed nothing" test -e "$program_folder"
done

"$WINESERVER" -w
check "Wine left no menu entry or icon of Morvane in the home folder" test "$(home_entries)" = "$home_before"

[ "$failures" -eq 0 ] || { echo "installer_test: $failures checks failed"; exit 1; }
echo "installer_test: installed and uninstalled cleanly, never over a running Morvane"
