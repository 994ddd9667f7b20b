# libpng: its CMake project, static, against the MinGW zlib.
source_package=libpng1.6
build() {
  cmake_install -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
}
