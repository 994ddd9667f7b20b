#!/usr/bin/env bash
# Chunked ".bz2" of big files against plain bzip2, side by side in one run:
#   1. size: `publish` of one big file per corpus (shared libraries, documentation text, a tar
#      of translations) against `bzip2 -9` of the same bytes;
#   2. time and peak memory: `publish` of one file of MB mebibytes (a tar of /usr repeated)
#      against the serial baseline, `bench_compress serial` (CompressFile's plain path: one
#      stream on one thread, the very bytes publish wrote for every file before chunking).
# Usage: bench/chunked_publish.sh BUILD_DIR [MB] [CORPUS_MB]
#   (BUILD_DIR configured with -DUPDATER_BENCH=ON and targets publish and bench_compress built)
set -euo pipefail
publish=$1/src/publisher/publish
compress=$1/bench/bench_compress
mb=${2:-1024}
corpus_mb=${3:-64}
work=$(mktemp -d "${TMPDIR:-/tmp}/chunked-publish.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command; prints its wall seconds and peak resident kB.
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

echo "== size against bzip2 -9 (${corpus_mb} MiB per corpus)"
corpus() {
  case $1 in
    libraries)
      find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -print0 | sort -z |
        tar --null -T - -cf - 2>/dev/null
      ;;
    documentation) tar -cf - -C /usr/share doc 2>/dev/null ;;
    translations) tar -cf - -C /usr/share locale 2>/dev/null ;;
  esac
}
printf '%-14s %12s %12s %12s %7s\n' corpus bytes 'bzip2 -9' chunked ratio
for name in libraries documentation translations; do
  rm -rf "$work/src" "$work/srv"
  mkdir -p "$work/src"
  corpus "$name" | head -c $((corpus_mb << 20)) >"$work/src/$name" || true
  plain=$(bzip2 -9c "$work/src/$name" | wc -c)
  "$publish" "$work/src" "$work/srv" >/dev/null
  chunked=$(stat -c %s "$work/srv/$name.bz2")
  bunzip2 -c "$work/srv/$name.bz2" | cmp -s - "$work/src/$name" || {
    echo "$name: the chunked stream does not decode to the file" >&2
    exit 1
  }
  printf '%-14s %12d %12d %12d %7s\n' "$name" "$(stat -c %s "$work/src/$name")" "$plain" \
    "$chunked" "$(awk -v a="$chunked" -v b="$plain" 'BEGIN { printf "%.4f", a / b }')"
done

echo "== publish of one ${mb} MiB file (a tar of /usr repeated), $(nproc) processors"
rm -rf "$work/src" "$work/srv"
mkdir -p "$work/src"
tar -cf - -C / usr 2>/dev/null | head -c $((mb << 20)) >"$work/src/seed" || true
while [ "$(stat -c %s "$work/src/seed")" -lt $((mb << 20)) ]; do
  cat "$work/src/seed" "$work/src/seed" | head -c $((mb << 20)) >"$work/src/big"
  mv "$work/src/big" "$work/src/seed"
done
mv "$work/src/seed" "$work/src/big"
read -r base_s base_kb < <(timed "$compress" serial "$work/src/big" "$work/serial.bz2")
read -r new_s new_kb < <(timed "$publish" "$work/src" "$work/srv-new")
printf '%-22s %10s %14s %12s\n' '' seconds 'peak RSS kB' '.bz2 bytes'
printf '%-22s %10s %14s %12d\n' 'serial CompressFile' "$base_s" "$base_kb" \
  "$(stat -c %s "$work/serial.bz2")"
printf '%-22s %10s %14s %12d\n' 'publish (chunked)' "$new_s" "$new_kb" "$(stat -c %s "$work/srv-new/big.bz2")"
awk -v a="$base_s" -v b="$new_s" 'BEGIN { printf "speed-up: %.2fx\n", a / b }'
