#!/bin/sh
# release_test.sh KIND CPACK CMAKE BUILD_DIR SOURCE_DIR VERSION OBJDUMP EMULATOR PROGRAMS
#
# Makes the release packages of BUILD_DIR with cpack and checks what they
# hold, file for file: the programs of PROGRAMS (a CMake list), stripped,
# each with its manual page, README.md and LICENSE as in SOURCE_DIR, and
# nothing else.
#   KIND windows   vesko-VERSION-win64.zip, all in one folder, the manual
#                  pages as HTML; each program's --help, run from the
#                  unpacked folder through EMULATOR, names a page beside it.
#   KIND linux     vesko-VERSION-linux-ARCH.tar.gz and vesko_VERSION_ARCH.deb,
#                  bin/, share/man/man1/ and share/doc/vesko/.
set -u
kind=$1 cpack=$2 cmake=$3 build_dir=$4 source_dir=$5 version=$6 objdump=$7 emulator=$8
programs=$(echo "$9" | tr ';' ' ')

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

# expect_documents DIR: README.md and LICENSE as in the source tree.
expect_documents() {
    for document in README.md LICENSE; do
        cmp -s "$source_dir/$document" "$1/$document" || fail "$document in the package is not the source's"
    done
}

# Every program users are told of is among the packaged ones.
for required in vesko vesko-list vesko-oasm vesko-diff vesko-lib; do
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
    wanted="README.md
LICENSE"
    for program in $programs; do
        wanted="$wanted
$program.exe
$program.html"
    done
    expect_files "$work/unpacked" "$(echo "$wanted" | sed "s|^|vesko-$version-win64/|")"
    expect_documents "$top"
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
    wanted="share/doc/vesko/README.md
share/doc/vesko/LICENSE"
    for program in $programs; do
        wanted="$wanted
bin/$program
share/man/man1/$program.1"
    done
    mkdir "$work/tar" && tar -xzf "$tarball" -C "$work/tar" || exit 1
    top=$work/tar/vesko-$version-linux-$arch
    expect_files "$work/tar" "$(echo "$wanted" | sed "s|^|vesko-$version-linux-$arch/|")"
    expect_documents "$top/share/doc/vesko"
    if command -v dpkg-deb >/dev/null 2>&1; then
        mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb" || exit 1
        expect_files "$work/deb" "$(echo "$wanted" | sed 's|^|usr/|')"
        dpkg-deb -f "$deb" Depends | grep -q libstdc++ || fail "the .deb does not depend on the C++ library"
    fi
    for program in $programs; do
        expect_stripped "$top/bin/$program"
        cmp -s "$source_dir/man/$program.1" "$top/share/man/man1/$program.1" ||
            fail "$program.1 in the package is not the source's"
        "$top/bin/$program" --version >/dev/null || fail "the packaged $program does not run"
    done
    ;;
esac
[ $failed -eq 0 ] && echo "the $kind packages hold the programs $programs, stripped, their manual pages, README.md and LICENSE"
exit $failed
