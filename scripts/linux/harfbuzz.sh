# HarfBuzz: text shaping for SDL2_ttf (Arabic joins its letters), on Debian's static FreeType;
# without GLib, ICU, Graphite or Cairo.
source_package=harfbuzz
build() {
  CC="ccache $CC" CXX="ccache $CXX" meson setup _build --prefix="$SYSROOT" --libdir=lib --buildtype=release \
    --default-library=static -Dfreetype=enabled -Dglib=disabled -Dgobject=disabled \
    -Dcairo=disabled -Dchafa=disabled -Dicu=disabled -Dgraphite=disabled -Dtests=disabled \
    -Dintrospection=disabled -Ddocs=disabled -Dbenchmark=disabled
  meson compile -C _build -j "$JOBS"
  meson install -C _build
}
