#!/usr/bin/env bash
# Builds the Debian package and the tarball of a build tree, unpacks the package
# into a scratch root and runs both programs from there.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
tarball=$(ls "$scratch"/out/*.tar.gz)
echo "built $(basename "$deb") and $(basename "$tarball")"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/closeout usr/bin/acctset usr/share/man/man1/closeout.1 \
  usr/share/man/man1/acctset.1 usr/share/doc/closeout/README.md usr/share/doc/closeout/operator.md \
  usr/share/doc/closeout/maintainer.md usr/share/doc/closeout/acme.json; do
  [[ -f $root/$file ]] || fail "the package holds no $file"
done
tar -tzf "$tarball" >"$scratch/tarball.txt"
for name in bin/closeout bin/acctset share/man/man1/acctset.1 share/doc/closeout/acme.json; do
  grep -q "/$name\$" "$scratch/tarball.txt" || fail "the tarball holds no $name"
done
dpkg-deb -f "$deb" Package | grep -qx closeout || fail "package name"

# The installed manual pages render without a single warning.
for page in "$root"/usr/share/man/man1/closeout.1 "$root"/usr/share/man/man1/acctset.1; do
  rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $(basename "$page")"
  [[ -z $rendered ]] || fail "$(basename "$page") renders with warnings: $rendered"
done

# acctset from the package: the sample set made, checked and previewed.
bin=$root/usr/bin
"$bin/acctset" --version | grep -q '^acctset ' || fail "acctset --version"
"$bin/closeout" --version >/dev/null || fail "closeout --version"
work=$scratch/work
mkdir -p "$work/books"
"$bin/acctset" make "$root/usr/share/doc/closeout/acme.json" "$work/books/ACME" || fail "acctset make"
"$bin/acctset" check "$work/books/ACME" >/dev/null || fail "acctset check"
"$bin/acctset" preview "$work/books/ACME" >"$work/preview.txt" || fail "acctset preview"
cp "$work/books/ACME.KEY" "$work/books/ACME.AGE" "$work/"

# closeout from the package, handing over to a stand-in KORVAN.
cd "$work"
printf 'ACME\r\n' >FILENAME
printf 'B\r\n' >DISKDRVE
printf '#!/bin/sh\necho started >korvan.log\n' >KORVAN.EXE
chmod +x KORVAN.EXE
CLOSEOUT_DRIVE_B=$work/books "$bin/closeout" >closeout.log 2>&1 || fail "closeout: $(cat closeout.log)"
[[ -f korvan.log ]] || fail "closeout did not hand over to KORVAN"
status=0
"$bin/acctset" diff "$work/ACME" "$work/books/ACME" >diff.txt || status=$?
[[ $status == 1 ]] || fail "diff after the close-out ended with $status"
cmp -s preview.txt diff.txt || fail "the close-out's changes differ from the preview"
echo "both programs ran from the unpacked package"
