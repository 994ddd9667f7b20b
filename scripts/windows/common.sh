# What every recipe builds with (sourced by scripts/windows/deps; part of every library's stamp,
# so a change here rebuilds them all).
export HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
export TOOLCHAIN
TOOLCHAIN=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/mingw-w64.cmake
export JOBS
JOBS=$(nproc)

# Configures, builds and installs the CMake project in the current folder into $SYSROOT.
cmake_install() {
  cmake -S . -B _build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DUPDATER_WINDOWS_SYSROOT="$SYSROOT" -DCMAKE_INSTALL_PREFIX="$SYSROOT" "$@"
  cmake --build _build -j "$JOBS"
  cmake --install _build
}

# What else every library's stamp names: the toolchain file and the MinGW packages (compiler,
# headers, zlib).
toolchain_key() {
  echo "toolchain $(sha256sum <"$TOOLCHAIN" | cut -c1-16); mingw $(dpkg-query -W \
    -f='${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev)"
}
