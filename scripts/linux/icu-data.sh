# ICU's data cut down to what the program uses: collation for every locale (the player's locale
# is only known at run time) and the locale tables collation looks up; no converters, names,
# break rules or locale display data. 4 MB instead of 31 MB, assembled into a static
# libicudata.a for Debian's static libicuuc.a and libicui18n.a (same version, same package).
binary_package=libicu-dev
source_dir=/usr/include/unicode
build() {
  local lib addr size section offset name
  lib=$(readlink -f "$(dpkg -L libicu-dev | grep '/libicudata\.so$')")
  # The data is one symbol, icudtNN_dat, in the shared library's read-only section.
  read -r addr size name < <(nm -D -S --defined-only "$lib" |
    awk '$4 ~ /^icudt[0-9]+_dat$/ {print $1, $2, $4}')
  read -r section offset < <(readelf -SW "$lib" | sed 's/^ *\[ *[0-9]*\] *//' |
    awk '$1 == ".rodata" {print $3, $4}')
  name=${name%_dat}l
  dd if="$lib" of="$name.dat" bs=1M iflag=skip_bytes,count_bytes status=none \
    skip=$((0x$offset + 0x$addr - 0x$section)) count=$((0x$size))
  icupkg -l "$name.dat" >all.txt
  {
    grep '^coll/' all.txt
    printf '%s\n' res_index.res root.res pool.res likelySubtags.res supplementalData.res \
      keyTypeData.res metadata.res icuver.res icustd.res
  } >keep.txt
  grep -vxF -f keep.txt all.txt >remove.txt
  icupkg -r remove.txt "$name.dat"
  genccode -a gcc -e "${name%l}" "$name.dat"
  ccache "$CC" -c "${name}_dat.S" -o icudata.o
  "$AR" rcs libicudata.a icudata.o
  install -Dm644 libicudata.a "$SYSROOT/lib/libicudata.a"
}
