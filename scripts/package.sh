#!/usr/bin/env bash
# Builds and packs Morvane under build/packages/:
#   morvane_VERSION_ARCH.deb          the Linux program (install with `apt-get install ./build/packages/morvane_*.deb`)
#   morvane-VERSION-windows-x64.zip   the portable Windows program: morvane.exe and a Chinese read-me
#   morvane-VERSION-setup.exe         the Windows installer (NSIS; for the current user, /S for silent)
# `bash scripts/package.sh windows` makes only the two Windows packages.
source "$(dirname "$0")/common.sh"

version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

linux_package() {
  install_missing "${RUN_PACKAGES[@]}" dpkg-dev desktop-file-utils
  desktop-file-validate packaging/linux/morvane.desktop
  # Optimised as the linux preset builds it (GCC 12 at -O3 warns falsely, and warnings are errors);
  # CPack strips the debugging information.
  cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TESTS=OFF -DMORVANE_BENCH=OFF \
    >/dev/null
  cmake --build build/package --target morvane
  (cd build/package && cpack -B "$PWD/../packages" >/dev/null)
  rm -rf build/packages/_CPack_Packages
  for package in build/packages/*.deb; do
    echo "wrote $package"
    dpkg-deb --field "$package" Package Version Architecture Depends
  done
}

windows_packages() {
  install_missing "${WINDOWS_PACKAGES[@]}" "${WINDOWS_PACKAGING_PACKAGES[@]}"
  # The windows preset is the stripped release build.
  cmake --preset windows >/dev/null
  cmake --build build/windows --target morvane
  local staging
  staging=$(mktemp -d)
  cp build/windows/morvane.exe "$staging/"
  # Notepad on Windows 7 reads UTF-8 only with its byte-order mark, and wants CR LF.
  { printf '\xef\xbb\xbf'; sed 's/$/\r/' packaging/windows/README.txt; } >"$staging/README.txt"
  local zip="build/packages/morvane-$version-windows-x64.zip"
  rm -f "$zip"
  (cd "$staging" && zip -q -X "$OLDPWD/$zip" morvane.exe README.txt)
  rm -rf "$staging"
  echo "wrote $zip"
  local installer="build/packages/morvane-$version-setup.exe"
  # Written under another name and checked as the installer checks itself when it starts: one
  # whose stored CRC-32 does not match its body would refuse to run on every user's machine.
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPROGRAM="$PWD/build/windows/morvane.exe" \
    -DICON="$PWD/src/platform/win32/morvane.ico" -DOUTPUT="$PWD/$installer.unchecked" packaging/windows/morvane.nsi
  if ! /usr/bin/python3 packaging/windows/installer_integrity.py "$installer.unchecked"; then
    rm -f "$installer.unchecked"
    echo "package.sh: makensis wrote an installer that would not start; no installer written" >&2
    exit 1
  fi
  mv "$installer.unchecked" "$installer"
  echo "wrote $installer"
}

mkdir -p build/packages
# Only what this run makes again is replaced: the Windows packages alone leave a .deb as it is.
rm -f build/packages/morvane-*-windows-x64.zip build/packages/morvane-*-setup.exe build/packages/morvane-*-setup.exe.unchecked
if [ "${1:-}" != windows ]; then
  rm -f build/packages/morvane_*.deb
  linux_package
fi
windows_packages
