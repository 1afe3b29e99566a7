#!/usr/bin/env bash
# readme_test.sh SOURCE_DIR
#
# Runs README.md and the guides in docs/ the way a new user would, in a clean
# copy of the repository (the files of SOURCE_DIR's git index), so that no
# document can drift from the tools:
#
#  1. The first command of the set-up section runs verbatim and must
#     succeed, print the converter's banner and end line, and list the
#     converted example from THEADR to MODEND. Its install step
#     (.ci/packages) runs apt-get only for packages the machine lacks, so on
#     a machine that has them it needs no network.
#  2. `cmake --install` into a temporary prefix must give the programs, their
#     manual pages, the guides and the examples; the installed programs must
#     work:
#     `vesko` with no words prints the banner and the missing-filename line
#     and ends with status 2, `vesko-oasm` assembles the example's text form
#     to the shipped bytes, `vesko-list` lists them cleanly, and `man` finds
#     the installed pages.
#  3. Every ```sh block that is directly followed by a ```text block, in
#     README.md and then in docs/*.md in name order, is run as a reader
#     types them: each document's blocks one after the other in one shell,
#     started in the copy's top folder, so that what a block leaves behind
#     (a folder it changed to, a file it made) is there for the next. Each
#     block's output must be its text block (blanks at line ends and empty
#     lines at the end do not count), and after it the shell must still be
#     in the top folder: a block that changes folder does so in a subshell,
#     `(cd build && ...)`. A pair whose command uses jwlink or dosbox prints
#     a SKIP line and is passed over where that tool is not on PATH (one
#     that runs dosbox also where jwlink, which links what it runs, is
#     not). The
#     ```sh blocks shown without their output are not run, but none of them
#     may change folder outside a subshell either.
#  4. Of the second set-up command, which builds and runs every test, only
#     the build concerns this test; running its `ctest` from inside a test
#     would run this test again. Its configure step runs on the same build
#     folder, and `ctest -N` checks that the build registers its tests. The
#     build itself is not made a second time: the one difference of the
#     second command, -DVESKO_WERROR=ON, turns compiler warnings into
#     errors, so the first build must have printed none (ninja prints
#     every compiler message), and the reconfigured build must compile
#     with -Werror.
#  5. Every relative link in README.md and docs/*.md leads to a file.
#  6. Speed figures (in ms) stand only in docs/development.md, and every
#     item of the O text form in docs/tools.md's table says what it is.
#
# Exits 77 (skipped) when SOURCE_DIR is not a git work tree.
set -u
source_dir=$(cd "$1" && pwd)

if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "SKIP: $source_dir is not a git work tree, so there is no clean copy to make"
    exit 77
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
copy=$work/repo
prefix=$work/prefix
blocks=$work/blocks
mkdir -p "$copy" "$blocks"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# The files as git's index holds them: the last commit and whatever is staged
# for the next one, which is what a fresh clone gets once that commit is made.
# Build folders, untracked files and unstaged edits stay out.
git -C "$source_dir" checkout-index -a --prefix="$copy/" || { echo "FAIL: cannot copy the repository"; exit 1; }

# Splits a document into its set-up section's sh blocks (setup-N.sh, README
# only) and the sh blocks that are followed directly by a text block
# (pair-NNNN.sh with pair-NNNN.txt and pair-NNNN.doc, the document's name),
# numbered on from FIRST.
split_document() {
    awk -v dir="$blocks" -v doc="$1" -v pairs="$2" '
        function flush_pending() { pending = "" }
        /^## / { section = $0; flush_pending() }
        !in_block && /^```/ {
            lang = substr($0, 4); in_block = 1; body = ""
            if (lang != "text" && lang != "sh") flush_pending()
            next
        }
        in_block && /^```$/ {
            in_block = 0
            if (lang == "sh") {
                shown = doc; gsub(/[^A-Za-z0-9]/, "_", shown)
                printf "%s", body > (dir "/shown-" shown "-" (++shown_count) ".sh")
            }
            if (lang == "sh" && doc == "README.md" && section == "## Set-up on a fresh machine") {
                printf "%s", body > (dir "/setup-" (++setups) ".sh")
            } else if (lang == "sh") {
                pending = body
            } else if (lang == "text" && pending != "") {
                name = sprintf("%s/pair-%04d", dir, ++pairs)
                printf "%s", pending > (name ".sh")
                printf "%s", body > (name ".txt")
                print doc > (name ".doc")
                flush_pending()
            }
            next
        }
        in_block { body = body $0 "\n"; next }
        NF { flush_pending() }
        END { print pairs > (dir "/count") }
    ' "$copy/$1"
    cat "$blocks/count"
}
pairs=$(split_document README.md 0)
readme_pairs=$pairs
for document in "$copy"/docs/*.md; do
    [ -e "$document" ] || break
    pairs=$(split_document "docs/${document##*/}" "$pairs")
done

for n in 1 2; do
    [ -s "$blocks/setup-$n.sh" ] || { echo "FAIL: the set-up section has no command $n"; exit 1; }
done
[ ! -e "$blocks/setup-3.sh" ] || fail "the set-up section has more than two commands"

# Strips blanks at line ends and empty lines at the end.
normalise() {
    awk '{ sub(/[ \t]+$/, ""); line[NR] = $0 }
         END { n = NR; while (n > 0 && line[n] == "") n--; for (i = 1; i <= n; i++) print line[i] }' "$1"
}

cd "$copy" || exit 1

# 1. The first set-up command, verbatim.
echo "== set-up command 1: $(cat "$blocks/setup-1.sh")"
if sh "$blocks/setup-1.sh" >"$work/setup-1.out" 2>&1; then
    for text in 'VESKO object converter' 'end of VESKO    ' 'THEADR' 'module name "hello"' 'MODEND'; do
        grep -qF -- "$text" "$work/setup-1.out" || fail "set-up command 1 does not print: $text"
    done
    if grep -q 'checksum .* bad\|error:' "$work/setup-1.out"; then
        fail "the listing of the converted example shows damage"
    fi
else
    fail "set-up command 1 failed"
    tail -n 40 "$work/setup-1.out"
    exit 1
fi

# 2. The install.
grep -qF 'cmake --install build' "$copy/README.md" || fail "the README does not show cmake --install"
if cmake --install build --prefix "$prefix" >"$work/install.out" 2>&1; then
    for file in bin/vesko bin/vesko-list bin/vesko-oasm bin/vesko-diff bin/vesko-lib \
                share/man/man1/vesko.1 share/man/man1/vesko-list.1 share/man/man1/vesko-oasm.1 \
                share/man/man1/vesko-diff.1 share/man/man1/vesko-lib.1 share/doc/vesko/README.md share/doc/vesko/docs/guide.md \
                share/doc/vesko/examples/small.otext share/doc/vesko/examples/start.asm; do
        [ -f "$prefix/$file" ] || fail "cmake --install does not install $file"
    done
    # The installed guides name the installed programs, not the build folder's.
    if grep -l '\./build/vesko' "$prefix"/share/doc/vesko/docs/*.md >"$work/build-names" 2>/dev/null; then
        fail "installed guides name programs of the build folder: $(cat "$work/build-names" | tr '\n' ' ')"
    fi
    grep -q '^vesko-list ' "$prefix/share/doc/vesko/docs/tools.md" ||
        fail "the installed tools.md does not name the installed vesko-list"
    mkdir -p "$work/run"
    (cd "$work/run" && "$prefix/bin/vesko" >"$work/no-words.out" 2>"$work/no-words.err"; echo $? >"$work/no-words.status")
    printf '%s\n\n%s\n' "$(grep -m 1 '^VESKO object converter' "$work/setup-1.out")" \
        'missing filename     VESKO abandoned' \
        >"$work/no-words.expected"
    cmp -s "$work/no-words.out" "$work/no-words.expected" ||
        { fail "installed vesko with no words prints:"; cat "$work/no-words.out"; }
    grep -q '^vesko: ' "$work/no-words.err" && [ "$(wc -l <"$work/no-words.err")" -eq 1 ] ||
        { fail "installed vesko with no words explains on standard error:"; cat "$work/no-words.err"; }
    [ "$(cat "$work/no-words.status")" = 2 ] || fail "installed vesko with no words ends with status $(cat "$work/no-words.status")"
    [ -z "$(ls -A "$work/run")" ] || fail "installed vesko with no words leaves files behind"
    "$prefix/bin/vesko-oasm" examples/hello.otext -o "$work/hello.O" &&
        cmp -s "$work/hello.O" examples/hello.O ||
        fail "installed vesko-oasm does not assemble examples/hello.otext to examples/hello.O"
    "$prefix/bin/vesko-list" "$work/hello.O" >/dev/null || fail "installed vesko-list does not list the example"
    if command -v man >/dev/null 2>&1; then
        for page in vesko vesko-list vesko-oasm vesko-diff vesko-lib; do
            [ "$(man --manpath="$prefix/share/man" -w "$page" 2>/dev/null)" = "$prefix/share/man/man1/$page.1" ] ||
                fail "man does not find the installed page $page"
        done
    else
        echo "note: man is not installed; the installed pages were not looked up"
    fi
else
    fail "cmake --install failed"
    cat "$work/install.out"
fi

# 3. The commands shown with their output, each document's in one shell.
ran=0
for document in README.md "$copy"/docs/*.md; do
    document=${document#"$copy"/}
    session=$work/session.sh
    printf 'top=$(pwd)\n' >"$session"
    queued=
    for script in "$blocks"/pair-*.sh; do
        [ -e "$script" ] || break
        pair=${script%.sh}
        [ "$(cat "$pair.doc")" = "$document" ] || continue
        missing=
        for tool in jwlink dosbox; do
            if grep -q "$tool" "$script" && ! command -v $tool >/dev/null 2>&1; then
                missing=$tool
            fi
        done
        # What dosbox runs, jwlink linked, in an earlier block if not in this one.
        if grep -q dosbox "$script" && ! command -v jwlink >/dev/null 2>&1; then
            missing=jwlink
        fi
        if [ -n "$missing" ]; then
            echo "SKIP: no $missing on PATH, so $document's command is not run: $(head -n 1 "$script")"
            continue
        fi
        # The block as typed, its output caught, then where it left the shell.
        printf 'exec >"%s" 2>&1\n' "$pair.out" >>"$session"
        cat "$script" >>"$session"
        printf '\nexec >/dev/null 2>&1\n[ "$(pwd)" = "$top" ] || { echo "$(pwd)" >"%s"; cd "$top"; }\n' \
            "$pair.moved" >>"$session"
        ran=$((ran + 1))
        queued="$queued $pair"
    done
    sh "$session" </dev/null >/dev/null 2>&1
    for pair in $queued; do
        script=$pair.sh
        if [ ! -e "$pair.out" ]; then
            fail "$document's command did not run, as a block before it ended the shell: $(head -n 1 "$script")"
            continue
        fi
        if ! diff -u <(normalise "$pair.txt") <(normalise "$pair.out") >"$work/pair.diff"; then
            fail "$document shows another output for: $(head -n 1 "$script")"
            cat "$work/pair.diff"
        fi
        if [ -e "$pair.moved" ]; then
            fail "$document's command leaves the reader in $(cat "$pair.moved"): $(head -n 1 "$script"); change folder in a subshell"
        fi
    done
done
[ "$readme_pairs" -gt 0 ] || fail "the README shows no command with its output"
echo "== ran $ran of the $pairs commands that the documents show with their output"
# The blocks shown without their output: a cd outside ( ) would leave the
# reader elsewhere for the next block.
for script in "$blocks"/shown-*.sh; do
    [ -e "$script" ] || break
    if sed -e ':a' -e 's/([^()]*)//g' -e 'ta' "$script" | grep -qE '(^|[;&|{]|&&|\|\|)[[:space:]]*cd([[:space:]]|$)'; then
        fail "a document's command changes folder outside a subshell: $(head -n 1 "$script")"
    fi
done

# 4. The build part of the second set-up command: its configure step on the
# same folder, without a second build (see the head of this file).
second=$(cat "$blocks/setup-2.sh")
build_part=${second% && ctest --test-dir build -j \"\$(nproc)\" --output-on-failure*}
[ "$build_part" != "$second" ] || fail "set-up command 2 no longer ends in its ctest run"
configure=${build_part% && cmake --build build}
[ "$configure" != "$build_part" ] || fail "set-up command 2 no longer builds with cmake --build build"
first=$(cat "$blocks/setup-1.sh")
case $first in
*"cmake -S . -B build -G Ninja && cmake --build build &&"*) ;;
*) fail "set-up command 1 no longer configures with cmake -S . -B build -G Ninja and builds" ;;
esac
[ "$configure" = "cmake -S . -B build -G Ninja -DVESKO_WERROR=ON" ] ||
    fail "set-up command 2 configures otherwise than set-up command 1 with -DVESKO_WERROR=ON: $configure"
if grep -E '(^cc1plus|:[0-9]+(:[0-9]+)?): warning:' "$work/setup-1.out" >"$work/warnings"; then
    fail "the build of set-up command 1 warns, so set-up command 2 would fail:"
    cat "$work/warnings"
fi
echo "== set-up command 2, configure step: $configure"
if sh -c "$configure" >"$work/setup-2.out" 2>&1; then
    grep -q -- '-Werror' build/build.ninja || fail "set-up command 2 does not make the build compile with -Werror"
    # Link-time optimisation compiles again at the link: its warnings fail too.
    grep -q 'LINK_FLAGS = .*-Werror' build/build.ninja ||
        fail "set-up command 2 does not make link-time warnings errors (no -Werror at the link)"
    ctest --test-dir build -N >"$work/ctest.out" 2>&1 && grep -q 'Total Tests: [1-9]' "$work/ctest.out" ||
        fail "the fresh build registers no tests"
else
    fail "the configure step of set-up command 2 failed"
    tail -n 40 "$work/setup-2.out"
fi

# 5. Every relative link of the documents, `[text](target)` and
# `![text](target)`, leads to a file of the copy (its #part left aside).
cd "$copy" || exit 1
for doc in README.md docs/*.md; do
    grep -oE '\]\([^) ]+\)' "$doc" | sed -E 's/^\]\(//; s/\)$//; s/#.*//' | grep -vE '^$|^[a-z]+:' |
        while read -r target; do
            [ -e "$(dirname "$doc")/$target" ] || echo "$doc links to $target, which is no file"
        done
done >"$work/links"
if [ -s "$work/links" ]; then
    fail "a document links to a missing file:"
    cat "$work/links"
fi

# 6. Each speed figure stands in one place, the development guide's
# benchmarks: another document that gives one in milliseconds would drift
# from it. And tools.md tells what each item of the O text form is: every
# row of its table has the item's text, its tag and what it is.
grep -nE '[0-9] ms\b' README.md docs/*.md | grep -v '^docs/development.md:' >"$work/figures" &&
    { fail "a speed figure stands outside docs/development.md:"; cat "$work/figures"; }
awk '/^### The text form/ { on = 1; next } /^#/ { on = 0 }
     on && /^\| `/ { n = split($0, cell, "|"); if (n != 5 || cell[4] ~ /^ *$/) print }' docs/tools.md >"$work/items"
[ ! -s "$work/items" ] || { fail "tools.md leaves items of the O text form unexplained:"; cat "$work/items"; }
grep -q '^| `define LABEL DISPLACEMENT` | 0x03 | .*location counter' docs/tools.md ||
    fail "tools.md does not tell what the number of define counts"

exit $failed
