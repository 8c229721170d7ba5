#!/bin/sh
# Installs the build into a scratch prefix and checks that it holds the
# four programs and their four manual pages and nothing else: no tests, no
# builds with other read chunk sizes. The pages must be the ones in the
# source tree, and the programs must run.
# Usage: install_test.sh CMAKE BUILD_DIR PAGES_DIR
set -eu
cmake=$1 build=$2 pages=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log" || {
  cat "$scratch/install.log"
  fail "cmake --install failed"
}

(cd "$scratch/prefix" && find . ! -type d | sort) > "$scratch/got"
cat > "$scratch/wanted" <<'LIST'
./bin/batchrun
./bin/dorvak
./bin/kestrin
./bin/zemba
./share/man/man1/batchrun.1.gz
./share/man/man1/dorvak.1.gz
./share/man/man1/kestrin.1.gz
./share/man/man1/zemba.1.gz
LIST
diff -u "$scratch/wanted" "$scratch/got" || fail "the installed files differ from the four programs and pages"

for page in batchrun dorvak kestrin zemba; do
  gzip -dc "$scratch/prefix/share/man/man1/$page.1.gz" | cmp -s - "$pages/$page.1" ||
    fail "the installed $page.1.gz is not $pages/$page.1"
done

# dorvak needs no input: the installed one must write its whole script.
mkdir "$scratch/run"
(cd "$scratch/run" && "$scratch/prefix/bin/dorvak") || fail "the installed dorvak exited $?"
[ "$(wc -c < "$scratch/run/dorvak.bat")" -eq 7500 ] || fail "the installed dorvak wrote no whole script"
echo "installed exactly the four programs and four pages"
