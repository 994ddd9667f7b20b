# SDL2_ttf on the sysroot's SDL2 and HarfBuzz and Debian's static FreeType.
source_package=libsdl2-ttf
build() {
  cmake_install -DBUILD_SHARED_LIBS=OFF -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF \
    -DSDL2TTF_HARFBUZZ=ON
}
