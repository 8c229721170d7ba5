#!/bin/sh
# Checks that what README.md and HACKING.md name exists: every preset in a
# cmake or ctest command (of the kind the command takes), every path in the
# source tree (paths under build/ are the build's, and are left out), every
# manual page section written as "page(1), *Section*", and every link to a
# heading of the same document. Where the README sums up page sections,
# the numbers it gives must stand in them. The README's first commands,
# the set-up, must come in its first screenful. The version in the names
# of the packages (README.md, HACKING.md, .ci/run) must be the project's,
# and the README's mentions of batchrun must name the options of its
# page's synopsis, all of them and no other. Every file of the tree has
# its line in HACKING.md's Layout, and every file named there exists.
# Every path of the tree named in the tree's own files exists. Each page's
# EXIT STATUS gives the statuses its program's code ends with,
# and batchrun(1)'s names each message of a wrong command line.
# Usage: docs_test.sh SOURCE_DIR CMAKE CTEST VERSION
set -eu
src=$1 cmake=$2 ctest=$3 version=$4
cd "$src"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The presets of one kind, one name a line: "configure", "build", "test" or
# "workflow".
presets() {
  case $1 in
    configure) "$cmake" --list-presets ;;
    build) "$cmake" --build --list-presets ;;
    test) "$ctest" --list-presets ;;
    workflow) "$cmake" --workflow --list-presets ;;
  esac | sed -n 's/^  "\([^"]*\)".*/\1/p'
}
for kind in configure build test workflow; do
  presets $kind > "$scratch/$kind"
  [ -s "$scratch/$kind" ] || fail "no $kind presets listed"
done

# A document's text as one line, so that what a line end cuts is whole.
flat() { tr '\n' ' ' < "$1"; }

# Words that stand for a name rather than being one, in capitals (NAME,
# PRESET, KIT_READ_CHUNK), are left out; the documents at the top of the
# tree, in capitals too, are not.
placeholders_out() { awk '{ word = $0; gsub(/README|HACKING|LICENSE/, "", word) } word !~ /[A-Z][A-Z][A-Z]/'; }

for doc in README.md HACKING.md; do
  [ -f "$doc" ] || { fail "no $doc"; continue; }
  text=$(flat "$doc")

  # Presets, by the command that takes them.
  for pattern in "cmake --workflow --preset:workflow" "cmake --build --preset:build" \
                 "ctest --preset:test" "cmake --preset:configure"; do
    command=${pattern%:*} kind=${pattern##*:}
    printf '%s\n' "$text" | grep -oE "$command +[A-Za-z0-9_-]+" | awk '{ print $NF }' | sort -u |
      while read -r name; do
        grep -qxF "$name" "$scratch/$kind" || echo "$doc: '$command $name': there is no $kind preset '$name'"
      done
  done > "$scratch/missing"

  # Paths: inline code and the words of code blocks that hold a slash, or
  # a bare name of a source file, which must be somewhere in the tree.
  # Build outputs, absolute and home paths, variables and placeholders in
  # capitals (NAME, PRESET) are not the tree's.
  {
    grep -oE '`[^` ]+`' "$doc" | tr -d '`'
    awk '/^```/ { inside = !inside; next } inside' "$doc" | tr ' ' '\n'
  } | grep -vE '^(build/|/|~|-)|[$"=<>]|^https?:' | placeholders_out | sed 's/[,;:.)]*$//' | sort -u |
    while read -r word; do
      case $word in
        */*) for path in $word; do [ -e "$path" ] || echo "$doc: the path $word is not in the tree"; done ;;
        *.cpp | *.h | *.S | *.ld | *.cmake | *.sh | *.c | *.1 | *.md | *.json)
          [ -n "$(find . -path ./build -prune -o -path ./.git -prune -o -name "$word" -print | head -n 1)" ] ||
            echo "$doc: no file $word in the tree" ;;
      esac
    done >> "$scratch/missing"

  # Manual page sections: "page(1), *Section*", more sections joined by
  # "and" or commas.
  printf '%s\n' "$text" | grep -oE '[a-z]+\(1\), \*[^*]+\*((,| and|, and) \*[^*]+\*)*' | sort -u |
    while read -r reference; do
      page=man/${reference%%(*}.1
      [ -f "$page" ] || { echo "$doc: $reference: no $page"; continue; }
      printf '%s\n' "$reference" | grep -oE '\*[^*]+\*' | tr -d '*' | while read -r section; do
        grep -qxE "\.S[hs] $section" "$page" || echo "$doc: $reference: $page has no section '$section'"
      done
    done >> "$scratch/missing"

  # Links to the document's own headings, named as GitHub names them.
  grep -oE '\]\(#[^)]+\)' "$doc" | sed 's/^](#//; s/)$//' | sort -u | while read -r anchor; do
    grep -E '^#+ ' "$doc" | sed 's/^#* //' | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9_\n-' | grep -qxF "$anchor" ||
      echo "$doc: the link #$anchor leads to no heading"
  done >> "$scratch/missing"

  while read -r line; do fail "$line"; done < "$scratch/missing"
done

# Where the README sums up a page's sections in short, every number its
# text gives (an exit status, an error code) must stand in those sections,
# so that the two cannot drift apart. Each part between two headings is
# taken on its own, without its code blocks and code spans.
awk -v dir="$scratch" '/^#/ { part = sprintf("%s/part%03d", dir, ++n); next }
  /^```/ { code = !code; next }
  !code && part { print > part }' README.md
for part in "$scratch"/part*; do
  [ -f "$part" ] || continue
  text=$(tr '\n' ' ' < "$part" | sed 's/`[^`]*`//g')
  references=$(printf '%s\n' "$text" | grep -oE '[a-z]+\(1\), \*[^*]+\*((,| and|, and) \*[^*]+\*)*' || true)
  [ -n "$references" ] || continue
  printf '%s\n' "$references" | while read -r reference; do
    page=man/${reference%%(*}.1
    [ -f "$page" ] || continue
    printf '%s\n' "$reference" | grep -oE '\*[^*]+\*' | tr -d '*' | while read -r section; do
      awk -v s="$section" '$0 == ".Ss " s || $0 == ".Sh " s { on = 1; next } /^\.S[hs] / { on = 0 } on' "$page"
    done
  done | tr -c '0-9\n' ' ' | tr ' ' '\n' | grep . | sort -u > "$scratch/numbers"
  printf '%s\n' "$text" | sed 's/[a-z]*([0-9])//g' | tr -c 'A-Za-z0-9' ' ' | tr ' ' '\n' | grep -xE '[0-9]+' | sort -u |
    while read -r number; do
      grep -qxF "$number" "$scratch/numbers" ||
        echo "README.md: $number, in the part that sums up $(printf '%s' "$references" | tr '\n' ';'), is not in those sections"
    done
done > "$scratch/missing"
while read -r line; do fail "$line"; done < "$scratch/missing"

# The set-up: the README's first block of commands, on its first screen,
# with a configure preset, a build preset and a workflow preset.
first=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside' README.md)
opens=$(grep -n '^```' README.md | head -n 1 | cut -d: -f1)
[ "${opens:-999}" -le 24 ] || fail "README.md: the set-up commands begin at line ${opens:-none}, past the first screen"
for command in "cmake --preset" "cmake --build --preset" "cmake --workflow --preset"; do
  printf '%s\n' "$first" | grep -q -- "$command " || fail "README.md: the set-up commands lack '$command'"
done

# The packages' names written out, as kestrin-kit_1.0.0_amd64.deb or
# kestrin-kit-1.0.0-dos.zip, bear the project's version.
for file in README.md HACKING.md .ci/run; do
  grep -oE 'kestrin-kit[-_][0-9][0-9.]*[0-9]' "$file" | sed 's/^kestrin-kit.//' | sort -u | while read -r named; do
    [ "$named" = "$version" ] || echo "$file: kestrin-kit $named is named, but the project's version is $version"
  done
done > "$scratch/missing"
while read -r line; do fail "$line"; done < "$scratch/missing"

# batchrun's options: those its page's synopsis gives (".Op Fl -report",
# ".Fl -help | -version"), and those the README's code that names batchrun
# gives; each set must hold the other.
sed -n '/^\.Sh SYNOPSIS/,/^\.Sh DESCRIPTION/p' man/batchrun.1 | grep -E '^\.(Op )?Fl ' |
  grep -oE '(^| )-[a-z][a-z-]*' | sed 's/^ */-/' | sort -u > "$scratch/page_options"
[ -s "$scratch/page_options" ] || fail "man/batchrun.1 gives no options in its synopsis"
{
  grep -oE '`[^`]*`' README.md | grep batchrun
  awk '/^```/ { inside = !inside; next } inside' README.md | grep batchrun
} | grep -oE -- '--[a-z][a-z-]*' | sort -u > "$scratch/readme_options"
comm -13 "$scratch/page_options" "$scratch/readme_options" | while read -r option; do
  echo "README.md: batchrun $option is not in batchrun(1)'s synopsis"
done > "$scratch/missing"
comm -23 "$scratch/page_options" "$scratch/readme_options" | while read -r option; do
  echo "README.md: batchrun(1)'s synopsis gives $option, which the README's mention of batchrun's options lacks"
done >> "$scratch/missing"
while read -r line; do fail "$line"; done < "$scratch/missing"

# HACKING.md's Layout: each file of the tree has its line there, and each
# file it names is in the tree. A name is taken in the folder of the line
# it is on: the folder an item begins with ("- `kestrin/`", or a sub-item's
# "- `batchrun/runner/`"), its sub-items' too, and the top of the tree
# outside the list; a name with a slash is from the top of the tree. A name may be a pattern (`cases/zemba*.in`) that
# stands for the files it matches. The tree is what git holds and what it
# would add; outside a git checkout, every file but the builds'.
awk '/^## / { on = $0 == "## Layout"; next } on' HACKING.md |
  awk '/^[^ -]/ { top = ""; folder = "" }
    /^- / { top = ""; if (match($0, /^- `[^` ]*\/`/)) top = substr($0, 4, RLENGTH - 4); folder = top }
    /^ +- / { folder = top; if (match($0, /^ +- `[^` ]*\/`/)) { folder = substr($0, RSTART, RLENGTH); sub(/^ +- `/, "", folder); sub(/`$/, "", folder) } }
    { line = $0
      while (match(line, /`[^`]*`/)) {
        name = substr(line, RSTART + 1, RLENGTH - 2); line = substr(line, RSTART + RLENGTH)
        if (name !~ / / && name !~ /\/$/) print (name ~ /\// ? name : folder name)
      } }' | placeholders_out > "$scratch/layout_names"
[ -s "$scratch/layout_names" ] || fail "HACKING.md has no Layout that names files"
: > "$scratch/layout_files"
while read -r name; do
  found=0
  for path in $name; do
    [ -f "$path" ] || continue
    found=1
    printf '%s\n' "$path" >> "$scratch/layout_files"
  done
  # A name with a file's ending (main.cpp, dos.ld, zemba*.in) must be one.
  if [ "$found" = 0 ] && printf '%s\n' "${name##*/}" | grep -qE '^[A-Za-z0-9_*.-]*[A-Za-z0-9_*]\.[A-Za-z0-9*]{1,6}$'; then
    echo "HACKING.md: the Layout names $name, which is not in the tree"
  fi
done < "$scratch/layout_names" > "$scratch/missing"
sort -u -o "$scratch/layout_files" "$scratch/layout_files"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard
else
  find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'
fi | while read -r path; do [ ! -f "$path" ] || printf '%s\n' "$path"; done | sort -u > "$scratch/tree_files"
comm -23 "$scratch/tree_files" "$scratch/layout_files" | while read -r path; do
  echo "HACKING.md: $path has no line in the Layout"
done >> "$scratch/missing"
while read -r line; do fail "$line"; done < "$scratch/missing"

# The paths of the tree that the sources, scripts and pages name in their
# comments and text (host/host.h, batchrun/runner/runner.h) exist: a file
# that moves takes its mentions with it. A path inside a longer one
# ($prefix/share/man/man1/zemba.1) is not the tree's.
: > "$scratch/missing"
grep -vE '^(examples/cases|fuzz/corpus)/' "$scratch/tree_files" | while read -r file; do
  grep -oE '(^|[^/A-Za-z0-9_.$-])(kestrin|zemba|dorvak|batchrun|runtime|host|tests|fuzz|bench|examples|man|package|cmake)/[A-Za-z0-9_/.-]*[A-Za-z0-9_]\.(h|cpp|S|ld|cmake|sh|c|1|md|json|in|txt)\b' "$file" |
    sed 's|^[^a-z]||' | placeholders_out | sort -u | while read -r path; do
      [ -e "$path" ] || echo "$file: names $path, which is not in the tree"
    done
done >> "$scratch/missing"
while read -r line; do fail "$line"; done < "$scratch/missing"

# The exit statuses. Those a program's code gives as numbers: each
# "return N;" of its main procedure, and each "Exit(N)" of the files that
# end it, a named constant ("return kName;", "Exit(host::kName)") taken as
# its "constexpr int kName = N;" in the sources. Each stands in the
# program's EXIT STATUS, where the error numbers that zemba and dorvak exit
# with are named, not listed. batchrun's EXIT STATUS has an item for each
# status it returns, and no other. The item of a wrong command line, 2,
# names each thing that batchrun/options.cpp can say is wrong, in its
# words: every message text there of two words or more, up to what follows
# it (", not" the value, ": at most" the bound).
statuses() {
  main=$1; shift
  {
    awk '/^int main\(/ { on = 1 } on' "$main" | grep -oE 'return [A-Za-z0-9_ ?:]+;' || true
    cat "$main" "$@" | grep -oE 'Exit\([A-Za-z0-9_:]+\)' || true
  } | sed 's/^return //; s/^Exit//' | grep -oE '\bk[A-Z][A-Za-z0-9]*\b|\b[0-9]+\b' | sort -u | while read -r code; do
    case $code in
      k*) value=$(grep -rhoE "constexpr int $code = [0-9]+;" kestrin zemba dorvak batchrun runtime host |
                  grep -oE '[0-9]+' | head -n 1)
          [ -n "$value" ] || { echo "$main: ends with $code, which is no constexpr int of the sources" >&2; continue; }
          echo "$value" ;;
      *) echo "$code" ;;
    esac
  done | sort -u
}
status_section() { awk '/^\.Sh / { on = $0 == ".Sh EXIT STATUS"; next } on' "man/$1.1"; }
: > "$scratch/missing"
for program in kestrin zemba dorvak batchrun; do
  case $program in
    zemba | dorvak) statuses $program/main.cpp runtime/iocheck.cpp host/dos.cpp ;;
    *) statuses $program/main.cpp ;;
  esac 2>> "$scratch/missing" > "$scratch/code_statuses"
  [ -s "$scratch/code_statuses" ] || echo "$program/main.cpp: no exit status found" >> "$scratch/missing"
  if [ $program = batchrun ]; then
    status_section $program | sed -n 's/^\.It \([0-9][0-9]*\)$/\1/p' | sort -u > "$scratch/page_numbers"
    [ -s "$scratch/page_numbers" ] || echo "batchrun(1): EXIT STATUS has no items" >> "$scratch/missing"
    comm -13 "$scratch/code_statuses" "$scratch/page_numbers" | while read -r code; do
      echo "batchrun(1): EXIT STATUS lists $code, which batchrun's main never returns"
    done >> "$scratch/missing"
  else
    status_section $program | tr -c '0-9\n' ' ' | tr ' ' '\n' | grep . | sort -u > "$scratch/page_numbers"
  fi
  comm -23 "$scratch/code_statuses" "$scratch/page_numbers" | while read -r code; do
    echo "$program(1): $program can exit $code, which its EXIT STATUS does not give"
  done >> "$scratch/missing"
done
wrong_line=$(status_section batchrun | awk '/^\.It / { on = $0 == ".It 2"; next } /^\.El/ { on = 0 } on' |
  sed 's/^\.[A-Z][a-z] //; s/\\&//g' | tr '\n' ' ' | tr -s ' ')
grep -oE '"([^"\\]|\\.)*"' batchrun/options.cpp | sed 's/\\"//g; s/^"//; s/"$//; s/, .*//; s/: .*//' |
  sed 's/^ *//; s/ *$//' | grep -E '^[^-].* ' | sort -u | while read -r message; do
    printf '%s\n' "$wrong_line" | grep -qF -- "$message" ||
      echo "batchrun(1): EXIT STATUS 2 does not name what batchrun/options.cpp says as \"$message\""
  done >> "$scratch/missing"
while read -r line; do fail "$line"; done < "$scratch/missing"

[ "$failures" -eq 0 ] || exit 1
echo "README.md and HACKING.md name only presets, paths and sections that exist, the README sums up the pages with" \
  "their numbers and names batchrun's options as its page does, the packages' names bear version $version," \
  "HACKING.md's Layout gives each file of the tree a line, and the pages' EXIT STATUS give what the programs exit with"
