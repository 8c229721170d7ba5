#!/bin/sh
# Makes the Debian package from the build, checks its fields and contents,
# unpacks it into a scratch root and runs the unpacked kestrin on the
# bundled example journey, through the launcher (qemu-user) when the
# package is for another architecture than this machine's.
# Usage: package_test.sh CPACK BUILD_DIR EXAMPLES_DIR PACKAGE VERSION [ARCHITECTURE [LAUNCHER]]
set -eu
cpack=$1 build=$2 examples=$3 package=$4 version=$5 architecture=${6:-} launcher=${7:-}
for tool in dpkg dpkg-deb readelf; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed to make and unpack the package"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  fail "cpack failed"
}
[ -n "$architecture" ] || architecture=$(dpkg --print-architecture)
[ -z "$launcher" ] || command -v "$launcher" > /dev/null ||
  { echo "skipped: $launcher is not installed to run the $architecture programs"; exit 77; }
deb=$scratch/out/${package}_${version}_$architecture.deb
[ -f "$deb" ] || { ls -l "$scratch/out"; fail "no $deb"; }
dpkg-deb -I "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long Description"
[ -z "$(field Depends)" ] || fail "Depends is '$(field Depends)', but the programs are static"

dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort > "$scratch/got"
cat > "$scratch/wanted" <<LIST
./usr/bin/batchrun
./usr/bin/dorvak
./usr/bin/kestrin
./usr/bin/zemba
./usr/share/doc/$package/changelog.gz
./usr/share/doc/$package/copyright
./usr/share/lintian/overrides/$package
./usr/share/man/man1/batchrun.1.gz
./usr/share/man/man1/dorvak.1.gz
./usr/share/man/man1/kestrin.1.gz
./usr/share/man/man1/zemba.1.gz
LIST
diff -u "$scratch/wanted" "$scratch/got" ||
  fail "the package holds other files than the four programs and pages, its copyright, changelog and overrides"

dpkg -x "$deb" "$scratch/root"
for program in batchrun dorvak kestrin zemba; do
  if readelf -lW "$scratch/root/usr/bin/$program" | grep -q INTERP ||
    readelf -dW "$scratch/root/usr/bin/$program" | grep -q NEEDED; then
    fail "$program needs shared libraries, which the package does not depend on"
  fi
done

mkdir "$scratch/journey"
cp "$examples/kestrin.in" "$scratch/journey/"
(cd "$scratch/journey" && $launcher "$scratch/root/usr/bin/kestrin" 2> "$scratch/journey/err") ||
  fail "the unpacked kestrin exited $?: $(cat "$scratch/journey/err")"
[ ! -s "$scratch/journey/err" ] || fail "the unpacked kestrin reported: $(cat "$scratch/journey/err")"
[ "$(cat "$scratch/journey/kestrin.out")" = "10:40" ] && [ "$(wc -c < "$scratch/journey/kestrin.out")" -eq 5 ] ||
  fail "the unpacked kestrin wrote '$(cat "$scratch/journey/kestrin.out")', not 10:40"
echo "the $architecture package installs the four programs and pages, and its kestrin runs the example"
