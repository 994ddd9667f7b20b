# bzip2: the library's own sources compiled and archived by hand (its Makefile builds the
# programs and a shared library with the host's compiler).
source_package=bzip2
build() {
  local unit
  for unit in blocksort huffman crctable randtable compress decompress bzlib; do
    ccache "$CC" -O2 -c "$unit.c" -o "$unit.o"
  done
  "$AR" rcs libbz2.a ./*.o
  install -Dm644 libbz2.a "$SYSROOT/lib/libbz2.a"
  install -Dm644 bzlib.h "$SYSROOT/include/bzlib.h"
}
