; The Windows installer of Morvane: built by scripts/package.sh with makensis, which defines VERSION
; (the project's), PROGRAM (morvane.exe), ICON and OUTPUT. Installs for the current user only, so
; no administrator rights are asked for; /S installs and uninstalls silently.
; 64-bit like the program it installs (and Wine here runs only 64-bit programs).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "表格名单复制工具"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane"
!define DEVELOPERS "Morvane 开发者"
; The class of Morvane's main window (src/platform/win32/win32_binding.cpp).
!ifndef WINDOW_CLASS
  !define WINDOW_CLASS "MorvaneWindow"
!endif
; Exit codes besides 0: the user cancelled, or the run could not do its work (a silent run while
; Morvane runs, a file that could not be written, replaced or removed).
!define EXIT_CANCELLED 1
!define EXIT_FAILED 2

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} 安装"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\Morvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ManifestDPIAware true

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "Morvane"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "${DEVELOPERS}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "© 2026 ${DEVELOPERS}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\morvane.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; A running Morvane holds morvane.exe: neither replacing nor removing it can work, and NSIS's own
; box for a file it cannot write would let the user go on without it. So ask first, until the
; program is closed or the user gives up; a silent run gives up at once.
!macro WAIT_UNTIL_MORVANE_CLOSED UN WHAT
Function ${UN}WaitUntilMorvaneClosed
  retry:
    FindWindow $0 "${WINDOW_CLASS}"
    StrCmp $0 0 closed
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT}正在运行，无法${WHAT}。$\r$\n$\r$\n请先关闭它，再点“重试”；点“取消”则不${WHAT}，什么也不改变。" \
      /SD IDCANCEL IDRETRY retry
    ${If} ${Silent}
      SetErrorLevel ${EXIT_FAILED}
    ${Else}
      SetErrorLevel ${EXIT_CANCELLED}
    ${EndIf}
    Quit
  closed:
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_MORVANE_CLOSED "" "安装"
!insertmacro WAIT_UNTIL_MORVANE_CLOSED "un." "卸载"

; Replaces $INSTDIR\NAME by $INSTDIR\NAME.new in one step, so NAME is either the old file or the
; new one, never missing or half written. Sets $0 to 0 when it failed.
!macro REPLACE_WITH_NEW NAME
  System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${NAME}.new", w "$INSTDIR\${NAME}", i 9) i .r0'
!macroend

Function .onInit
  Call WaitUntilMorvaneClosed
FunctionEnd

; Whatever stopped the install, the new files waiting beside the old ones go.
Function .onInstFailed
  Delete "$INSTDIR\morvane.exe.new"
  Delete "$INSTDIR\uninstall.exe.new"
FunctionEnd

; Stops the install with nothing changed: the old version (if any) stays in place and registered.
!macro INSTALL_FAILED MESSAGE
  MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}$\r$\n$\r$\n已安装的版本没有改变。" /SD IDOK
  Delete "$INSTDIR\morvane.exe.new"
  Delete "$INSTDIR\uninstall.exe.new"
  ; A folder made by this run goes again; one holding anything stays.
  RMDir "$INSTDIR"
  SetErrorLevel ${EXIT_FAILED}
  Quit
!macroend

Section "Install"
  SetShellVarContext current
  ; The program may have been started while the pages were shown.
  Call WaitUntilMorvaneClosed
  ; The new files are written beside the old ones first: a full disk or a denied folder stops
  ; here, before anything the user has is touched.
  SetOverwrite try
  ClearErrors
  SetOutPath "$INSTDIR"
  ${If} ${Errors}
    !insertmacro INSTALL_FAILED "无法创建文件夹 $INSTDIR。"
  ${EndIf}
  Delete "$INSTDIR\morvane.exe.new"
  File "/oname=morvane.exe.new" "${PROGRAM}"
  ${If} ${Errors}
    !insertmacro INSTALL_FAILED "无法写入 $INSTDIR\morvane.exe.new。"
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\morvane.exe.new"
    !insertmacro INSTALL_FAILED "无法写入 $INSTDIR\morvane.exe.new。"
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe.new"
  WriteUninstaller "$INSTDIR\uninstall.exe.new"
  ${If} ${Errors}
    !insertmacro INSTALL_FAILED "无法写入 $INSTDIR\uninstall.exe.new。"
  ${EndIf}
  ; The uninstaller first: it removes the same files whichever version it is, so if the program
  ; cannot be replaced afterwards the old version is still whole and removable.
  !insertmacro REPLACE_WITH_NEW "uninstall.exe"
  ${If} $0 = 0
    !insertmacro INSTALL_FAILED "无法替换 $INSTDIR\uninstall.exe。"
  ${EndIf}
  !insertmacro REPLACE_WITH_NEW "morvane.exe"
  ${If} $0 = 0
    !insertmacro INSTALL_FAILED "无法替换 $INSTDIR\morvane.exe，${PRODUCT}可能正在运行。"
  ${EndIf}

  ; The new version is in place: from here on it is registered.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\morvane.exe" "" "$INSTDIR\morvane.exe" 0
  ; Apps & features lists it for this user: name, version, icon, size and how to remove it.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (Morvane)"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\morvane.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${DEVELOPERS}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Apps & features reads it.
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $1 $2 $3
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1
  ; The program is in place whatever follows; a registration or shortcut that did not take is
  ; still no success.
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $1 != "${VERSION}"
    MessageBox MB_OK|MB_ICONSTOP "无法在注册表中登记${PRODUCT}。程序已安装在 $INSTDIR。" /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
  ${EndIf}
  ${IfNot} ${FileExists} "$SMPROGRAMS\${PRODUCT}.lnk"
    MessageBox MB_OK|MB_ICONSTOP "无法创建开始菜单项。程序已安装在 $INSTDIR。" /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
  ${EndIf}
SectionEnd

Function un.onInit
  Call un.WaitUntilMorvaneClosed
FunctionEnd

; Stops the removal: what is left stays registered, so it can be removed again.
!macro UNINSTALL_FAILED MESSAGE
  MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}" /SD IDOK
  SetErrorLevel ${EXIT_FAILED}
  Quit
!macroend

Section "Uninstall"
  SetShellVarContext current
  Call un.WaitUntilMorvaneClosed
  ; The program first: if it cannot go, nothing else has gone either.
  ClearErrors
  Delete "$INSTDIR\morvane.exe"
  ${If} ${Errors}
    !insertmacro UNINSTALL_FAILED "无法删除 $INSTDIR\morvane.exe，${PRODUCT}可能正在运行。什么也没有删除，请关闭它后再卸载。"
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ${If} ${Errors}
    !insertmacro UNINSTALL_FAILED "无法删除开始菜单项 $SMPROGRAMS\${PRODUCT}.lnk。"
  ${EndIf}
  ; Run in place (uninstall.exe _?=FOLDER, so that the caller can wait for it), the uninstaller
  ; cannot remove itself: the caller deletes it and the folder afterwards. The folder given after
  ; _?= may end with a backslash.
  StrCpy $1 "$INSTDIR"
  StrCpy $2 "$1" 1 -1
  ${If} $2 == "\"
    StrCpy $1 "$1" -1
  ${EndIf}
  ${If} "$EXEDIR" != "$1"
    Delete "$INSTDIR\uninstall.exe"
    ${If} ${Errors}
      !insertmacro UNINSTALL_FAILED "无法删除 $INSTDIR\uninstall.exe。"
    ${EndIf}
    ; Only if empty: files the user put there stay.
    RMDir "$INSTDIR"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
