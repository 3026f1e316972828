#!/usr/bin/env bash
# Installs the NSIS installer silently under Wine in a prefix of its own, checks what a user gets
# (the program, the Start-menu entry, the uninstaller registered for the user), uninstalls it
# silently and checks that all of that is gone. Usage: installer_test.sh SETUP.exe
# Run by scripts/wine_test.sh, which sets WINE and the display.
set -euo pipefail
setup=$(realpath "$1")
WINE=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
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

user_folder=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
program_folder="$user_folder/AppData/Local/Programs/Morvane"
shortcut="$user_folder/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/表格名单复制工具.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane'

echo "== silent install for the current user"
"$WINE" "$setup" /S
/usr/lib/wine/wineserver -w
check "morvane.exe in the user's programs folder" test -f "$program_folder/morvane.exe"
check "the uninstaller beside it" test -f "$program_folder/uninstall.exe"
check "Start-menu entry 表格名单复制工具" test -f "$shortcut"
entry=$("$WINE" reg query "$key" 2>/dev/null | tr -d '\r' || true)
# reg prints only ASCII through a pipe; the user's registry file holds the name as UTF-16 escapes.
check "registered for the user with its name 表格名单复制工具" grep -qF \
  '"DisplayName"="\x8868\x683c\x540d\x5355\x590d\x5236\x5de5\x5177 (Morvane)"' "$WINEPREFIX/user.reg"
check "... its version" grep -q 'DisplayVersion.*REG_SZ *[0-9]' <<<"$entry"
check "... its icon" grep -qi 'DisplayIcon.*morvane\.exe,0' <<<"$entry"
check "... and how to remove it silently" grep -qi 'QuietUninstallString.*uninstall\.exe" /S' <<<"$entry"
absent "nothing for all users (no administrator rights used)" "$WINE" reg query \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane'

echo "== silent uninstall"
"$WINE" "$program_folder/uninstall.exe" /S
/usr/lib/wine/wineserver -w
# The uninstaller runs from a copy of itself, which may still be ending.
for _ in $(seq 50); do [ -e "$program_folder" ] || break; sleep 0.2; done
absent "the programs folder is gone" test -e "$program_folder"
absent "the Start-menu entry is gone" test -e "$shortcut"
absent "the registration is gone" "$WINE" reg query "$key"

[ "$failures" -eq 0 ] || { echo "installer_test: $failures checks failed"; exit 1; }
echo "installer_test: installed and uninstalled cleanly"
