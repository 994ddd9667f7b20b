#!/usr/bin/env bash
# The resources that updater_add_windows_resources gives a Windows program are in its file: the
# icon (256, 48, 32 and 16 pixels), the version information and the application manifest.
#   program_resources_test.sh PROGRAM_EXE WORK_FOLDER
set -euo pipefail
program=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
wrestool -l "$program" >list.txt
for type in "--type=14" "--type=16" "--type=24"; do  # group icon, version, manifest
  grep -q -- "$type" list.txt || { cat list.txt; fail "no resource of $type"; }
done

wrestool -x --type=14 -o icon.ico "$program"
icotool -l icon.ico >icons.txt
for side in 256 48 32 16; do
  grep -q -- "--width=$side --height=$side" icons.txt || { cat icons.txt; fail "no $side px icon"; }
done

wrestool -x --raw --type=24 "$program" >manifest.xml
for setting in 'level="asInvoker"' '<longPathAware[^>]*>true<' 'PerMonitorV2' \
  'Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
  grep -q -- "$setting" manifest.xml || { cat manifest.xml; fail "manifest lacks $setting"; }
done

# Version texts are UTF-16 in the file.
wrestool -x --raw --type=16 "$program" | tr -d '\0' >version.txt
grep -q "FileVersion" version.txt || fail "no FileVersion"
grep -q "OriginalFilename" version.txt || fail "no OriginalFilename"
echo "program resources: ok"
