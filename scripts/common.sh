# Shared by run.sh and test.sh: installs the Debian packages that are missing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building the Linux program needs, the font its Chinese captions need and Qt's own Chinese
# texts for its dialogs.
RUN_PACKAGES=(cmake ninja-build g++ pkgconf zlib1g-dev qt6-base-dev libgl-dev fonts-wqy-microhei
  qt6-translations-l10n)
# What the tests need beyond that: GoogleTest, clang's sanitizers and libFuzzer, Xvfb, Python for
# the fixtures made at test time, and the desktop entry's checker.
TEST_PACKAGES=(googletest libgtest-dev libgmock-dev clang libclang-rt-14-dev xvfb xauth python3
  desktop-file-utils)
# The Windows program: the cross-compiler and zlib for it.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
# The Windows packages: the portable .zip and the NSIS installer.
WINDOWS_PACKAGING_PACKAGES=(zip nsis python3)
# The benchmarks beside the Linux program: copy_bench's contenders and the FUSE file share it mounts.
BENCH_PACKAGES=(rsync fuse3 libfuse3-dev)
# Running the Windows program and its tests here: Wine on Xvfb.
WINE_PACKAGES=(wine64 xvfb xauth)
