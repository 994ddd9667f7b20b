#!/usr/bin/env bash
# A Windows program keeps reading its resource bundle once it is signed: the native
# resource-bundle tool attaches the shipped strings to a copy of bundle_probe.exe, osslsigncode
# signs it with a certificate made here, `osslsigncode verify` accepts the signature, and under
# Wine the program lists its bundle before and after signing; tavrosk then refuses to change
# the signed file. The same for a real program as an operator ships it: updater-cli.exe,
# configured by tavrosk.exe, signed, runs from the settings it reads through the signature.
#   signed_bundle_test.sh PROBE_EXE HOST_TOOLS WORK_FOLDER UPDATER_CLI_EXE TAVROSK_EXE
#   (WINEPREFIX set by the caller)
set -euo pipefail
probe=$1 tools=$2 work=$3 cli=$4 tavrosk=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export WINEDEBUG=-all

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# The program's listing under Wine, without the console's carriage returns.
run_probe() { wine "$1" </dev/null 2>/dev/null | tr -d '\r'; }

cp "$probe" probe.exe
"$tools/src/apps/resource-bundle" attach probe.exe --strings
"$tools/src/apps/tavrosk" set probe.exe --server https://update.test/ --shortcut Play --game g.exe
listing=$("$tools/src/apps/resource-bundle" list probe.exe)
[ -n "$listing" ] || fail "the native tool lists no resources"
[ "$(run_probe probe.exe)" = "signed: no"$'\n'"$listing" ] ||
  fail "unsigned: the program read $(run_probe probe.exe | head -3)"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Updater test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout key.pem -out cert.pem 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Updater test" -in probe.exe \
  -out signed.exe >sign.log 2>&1 || { cat sign.log; fail "osslsigncode sign"; }
osslsigncode verify -CAfile cert.pem -in signed.exe >verify.log 2>&1 ||
  { cat verify.log; fail "osslsigncode verify refused the signature"; }
grep -q "Signature verification: ok" verify.log || { cat verify.log; fail "no verified signature"; }
[ "$(run_probe signed.exe)" = "signed: yes"$'\n'"$listing" ] ||
  fail "signed: the program read $(run_probe signed.exe | head -3)"

# Changing the signed program would break its signature: refused, the file left as it was.
cp signed.exe before.exe
if "$tools/src/apps/tavrosk" set signed.exe --server https://other.test/ >tavrosk.log 2>&1; then
  fail "tavrosk changed a signed program"
fi
grep -q "is signed" tavrosk.log || { cat tavrosk.log; fail "tavrosk did not say why"; }
cmp -s signed.exe before.exe || fail "tavrosk wrote to the signed program"
osslsigncode verify -CAfile cert.pem -in signed.exe >/dev/null 2>&1 || fail "signature lost"

# The real program: configured first, then signed. Its server refuses connections, so the run
# fails at once, naming the address it read from its own (signed) bundle.
wine_tavrosk() { wine "$tavrosk" "$@" </dev/null 2>&1 | tr -d '\r'; }
cp "$cli" updater-cli.exe
address=http://127.0.0.1:1/
wine_tavrosk set updater-cli.exe --server $address --shortcut Play --game game.exe >set.log
[ ! -s set.log ] || { cat set.log; fail "tavrosk.exe set"; }
osslsigncode sign -certs cert.pem -key key.pem -n "Updater test" -in updater-cli.exe \
  -out signed-cli.exe >sign.log 2>&1 || { cat sign.log; fail "osslsigncode sign updater-cli"; }
osslsigncode verify -CAfile cert.pem -in signed-cli.exe >verify.log 2>&1 ||
  { cat verify.log; fail "osslsigncode verify refused updater-cli's signature"; }
mkdir game
status=0
wine signed-cli.exe --dir game </dev/null >run.log 2>&1 || status=$?
[ $status = 1 ] || { cat run.log; fail "the signed updater-cli ended with $status, not 1"; }
grep -q "Unable to download...: ${address}files.xml" run.log ||
  { cat run.log; fail "the signed updater-cli did not use its own settings"; }
wine_tavrosk show signed-cli.exe >show.log
grep -q "^server: $address\$" show.log || { cat show.log; fail "tavrosk.exe show"; }
cp signed-cli.exe before-cli.exe
if wine "$tavrosk" set signed-cli.exe --server https://other.test/ </dev/null >tavrosk.log 2>&1
then
  fail "tavrosk.exe changed a signed program"
fi
grep -q "is signed" tavrosk.log || { cat tavrosk.log; fail "tavrosk.exe did not say why"; }
cmp -s signed-cli.exe before-cli.exe || fail "tavrosk.exe wrote to the signed program"
echo "signed program reads its bundle: ok"
