#!/usr/bin/env bash
# Builds the Linux program and packs it as build/packages/morvane_VERSION_ARCH.deb:
# install it with `apt-get install ./build/packages/morvane_*.deb`.
source "$(dirname "$0")/common.sh"
install_missing "${RUN_PACKAGES[@]}" dpkg-dev desktop-file-utils

desktop-file-validate packaging/linux/morvane.desktop
# Optimised as the linux preset builds it (GCC 12 at -O3 warns falsely, and warnings are errors);
# CPack strips the debugging information.
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TESTS=OFF -DMORVANE_BENCH=OFF \
  >/dev/null
cmake --build build/package --target morvane
rm -rf build/packages
(cd build/package && cpack -B "$PWD/../packages" >/dev/null)
rm -rf build/packages/_CPack_Packages
for package in build/packages/*.deb; do
  echo "wrote $package"
  dpkg-deb --field "$package" Package Version Architecture Depends
done
