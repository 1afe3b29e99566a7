#!/bin/sh
# release_test.sh KIND CPACK CMAKE BUILD_DIR SOURCE_DIR VERSION OBJDUMP EMULATOR PROGRAMS DOCUMENTS
#
# Makes the release packages of BUILD_DIR with cpack and checks what they
# hold, file for file: the programs of PROGRAMS (a CMake list), stripped,
# each with its manual page, a README and LICENSE as in SOURCE_DIR, the
# files of DOCUMENTS (a CMake list of names relative to SOURCE_DIR: the
# guides in docs/ and the examples) as in SOURCE_DIR (a guide as its copy in
# BUILD_DIR/shipped/, which names the installed programs), examples/dosbox-run
# executable, and nothing else.
#   KIND windows   vesko-VERSION-win64.zip, all in one folder, the manual
#                  pages as HTML, README.txt of packaging/windows/ for the
#                  zip's users; each program's --help, run from the
#                  unpacked folder through EMULATOR, names a page beside it.
#   KIND linux     vesko-VERSION-linux-ARCH.tar.gz and vesko_VERSION_ARCH.deb,
#                  bin/, share/man/man1/ and share/doc/vesko/; the .deb
#                  holds the pages gzipped, LICENSE as copyright and a
#                  changelog.gz, and lintian finds no error in it (a
#                  missing lintian fails the test under CI, else skips
#                  that check).
set -u
kind=$1 cpack=$2 cmake=$3 build_dir=$4 source_dir=$5 version=$6 objdump=$7 emulator=$8
programs=$(echo "$9" | tr ';' ' ')
documents=$(echo "${10}" | tr ';' ' ')

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# expect_files DIR LIST: DIR holds exactly the files of LIST (one a line).
expect_files() {
    (cd "$1" && find . -type f | sed 's|^\./||' | sort) >"$work/found"
    echo "$2" | sort >"$work/wanted"
    if ! cmp -s "$work/wanted" "$work/found"; then
        fail "$1 holds other files than the package should (< wanted, > found):"
        diff "$work/wanted" "$work/found"
    fi
}

# expect_stripped FILE...: no debugging sections left.
expect_stripped() {
    for file in "$@"; do
        "$objdump" -h "$file" | grep -q '\.debug_' && fail "$file is not stripped"
    done
}

# expect_documents DIR README [LICENCE]: README (the zip's own README.txt,
# or README.md), LICENSE (named LICENCE in DIR, copyright in a .deb) and
# DOCUMENTS as in the source tree.
expect_documents() {
    cmp -s "$source_dir/$2" "$1/$(basename "$2")" || fail "$(basename "$2") in the package is not the source's $2"
    cmp -s "$source_dir/LICENSE" "$1/${3:-LICENSE}" || fail "${3:-LICENSE} in the package is not the source's LICENSE"
    for document in $documents; do
        # A guide is shipped as the build folder's copy, which names the
        # installed programs.
        shipped=$source_dir/$document
        [ -f "$build_dir/shipped/$document" ] && shipped=$build_dir/shipped/$document
        cmp -s "$shipped" "$1/$document" || fail "$document in the package is not the source's"
    done
}

# expect_executable DIR: the example scripts can be run as they are.
expect_executable() {
    [ -x "$1/examples/dosbox-run" ] || fail "examples/dosbox-run in $1 is not executable"
}

# The names of README, LICENSE and the documents, one a line, behind the
# prefix $1.
document_names() {
    for document in "$2" LICENSE $documents; do
        echo "$1$document"
    done
}

# Every program users are told of is among the packaged ones.
for required in vesko vesko-list vesko-oasm vesko-diff vesko-lib vesko-objdump vesko-nm; do
    case " $programs " in
    *" $required "*) ;;
    *) fail "the release packages leave out $required" ;;
    esac
done

cd "$build_dir" || exit 1
case $kind in
windows)
    "$cpack" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
    zip=$work/out/vesko-$version-win64.zip
    [ -f "$zip" ] || { fail "cpack -G ZIP made no vesko-$version-win64.zip"; exit 1; }
    mkdir "$work/unpacked" && (cd "$work/unpacked" && "$cmake" -E tar xf "$zip") || exit 1
    top=$work/unpacked/vesko-$version-win64
    wanted=$(document_names "" README.txt)
    for program in $programs; do
        wanted="$wanted
$program.exe
$program.html"
    done
    expect_files "$work/unpacked" "$(echo "$wanted" | sed "s|^|vesko-$version-win64/|")"
    expect_documents "$top" packaging/windows/README.txt
    # The zip's README is for its users: it names the programs it holds.
    for program in $programs; do
        grep -qF "$program.exe" "$top/README.txt" || fail "README.txt does not name $program.exe"
    done
    for program in $programs; do
        expect_stripped "$top/$program.exe"
        grep -q '^<html>' "$top/$program.html" && grep -q '<h2>NAME' "$top/$program.html" ||
            fail "$program.html is no manual page in HTML"
        help=$(cd "$top" && "$emulator" "./$program.exe" --help | tr -d '\r' | tail -n 1)
        [ "$help" = "Manual page: $program.html, beside $program.exe" ] ||
            fail "$program.exe --help ends with \"$help\", not the page beside it"
    done
    ;;
linux)
    "$cpack" -G "TGZ;DEB" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
    arch=$(uname -m)
    tarball=$work/out/vesko-$version-linux-$arch.tar.gz
    deb=$(ls "$work"/out/vesko_"$version"_*.deb 2>/dev/null)
    [ -f "$tarball" ] || fail "cpack made no vesko-$version-linux-$arch.tar.gz"
    [ -n "$deb" ] || fail "cpack made no vesko_${version}_*.deb"
    [ $failed -eq 0 ] || exit 1
    wanted=$(document_names share/doc/vesko/ README.md)
    for program in $programs; do
        wanted="$wanted
bin/$program
share/man/man1/$program.1"
    done
    mkdir "$work/tar" && tar -xzf "$tarball" -C "$work/tar" || exit 1
    top=$work/tar/vesko-$version-linux-$arch
    expect_files "$work/tar" "$(echo "$wanted" | sed "s|^|vesko-$version-linux-$arch/|")"
    expect_documents "$top/share/doc/vesko" README.md
    expect_executable "$top/share/doc/vesko"
    if command -v dpkg-deb >/dev/null 2>&1; then
        mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb" || exit 1
        deb_wanted=$(echo "$wanted" | sed 's|^share/man/man1/\(.*\)|share/man/man1/\1.gz|;
            s|^share/doc/vesko/LICENSE$|share/doc/vesko/copyright|')
        expect_files "$work/deb" "$(printf '%s\n%s' "$deb_wanted" share/doc/vesko/changelog.gz | sed 's|^|usr/|')"
        expect_documents "$work/deb/usr/share/doc/vesko" README.md copyright
        expect_executable "$work/deb/usr/share/doc/vesko"
        for program in $programs; do
            gzip -dc "$work/deb/usr/share/man/man1/$program.1.gz" | cmp -s "$source_dir/man/$program.1" - ||
                fail "$program.1.gz in the .deb is not the source's page"
        done
        dpkg-deb -f "$deb" Depends | grep -q libstdc++ || fail "the .deb does not depend on the C++ library"
    fi
    if command -v lintian >/dev/null 2>&1; then
        lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || {
            fail "lintian finds errors in the .deb:"
            grep -v '^running with root' "$work/lintian.log"
        }
    elif [ "${CI:-}" = true ]; then
        fail "lintian is not installed; .ci/packages ci installs it"
    else
        echo "SKIP: lintian is not installed; the .deb is not checked with it"
    fi
    for program in $programs; do
        expect_stripped "$top/bin/$program"
        cmp -s "$source_dir/man/$program.1" "$top/share/man/man1/$program.1" ||
            fail "$program.1 in the package is not the source's"
        "$top/bin/$program" --version >/dev/null || fail "the packaged $program does not run"
    done
    ;;
esac
[ $failed -eq 0 ] && echo "the $kind packages hold the programs $programs, stripped, their manual pages, a README, LICENSE, the guides and the examples"
exit $failed
