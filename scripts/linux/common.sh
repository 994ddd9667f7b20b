# What every recipe of the Linux release builds with (sourced by scripts/deps; part of every
# library's stamp, so a change here rebuilds them all). Static archives only, native compiler.
export CC=gcc CXX=g++ AR=ar RANLIB=ranlib
export CFLAGS="-O2 -fPIC" CXXFLAGS="-O2 -fPIC"
export JOBS
JOBS=$(nproc)
export PKG_CONFIG_PATH=$SYSROOT/lib/pkgconfig

# Configures, builds and installs the CMake project in the current folder into $SYSROOT.
cmake_install() {
  cmake -S . -B _build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$SYSROOT" \
    -DCMAKE_INSTALL_PREFIX="$SYSROOT" -DCMAKE_INSTALL_LIBDIR=lib "$@"
  cmake --build _build -j "$JOBS"
  cmake --install _build
}

# What else every library's stamp names: the compiler.
toolchain_key() {
  echo "gcc $(dpkg-query -W -f='${Version}' gcc)"
}
