# OpenSSL: libcrypto only (the engine's digests; TLS is Schannel's), static. Its headers are
# copied by hand: `make install` would build libssl, the programs and the manuals too.
# no-autoload-config: a MinGW build would read C:\usr\local\ssl\openssl.cnf at start, a folder
# any user can create, and a configuration file can load code into the program.
source_package=openssl
build() {
  # The tools named in full, not by a cross prefix: Configure would put the prefix before
  # ccache.
  ./Configure mingw64 no-shared no-tests no-autoload-config --libdir=lib CC="ccache $CC" \
    AR="$AR" RANLIB="$RANLIB" RC="$HOST-windres"
  make -j "$JOBS" build_generated
  make -j "$JOBS" libcrypto.a
  install -Dm644 libcrypto.a "$SYSROOT/lib/libcrypto.a"
  mkdir -p "$SYSROOT/include/openssl"
  install -m644 include/openssl/*.h "$SYSROOT/include/openssl/"
}
