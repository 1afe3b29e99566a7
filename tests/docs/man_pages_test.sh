#!/bin/sh
# man_pages_test.sh SOURCE_DIR VESKO VESKO_LIST VESKO_OASM VESKO_DIFF VESKO_LIB VESKO_OBJDUMP VESKO_NM
#
# Renders each manual page with warnings enabled and fails on any warning,
# then holds the pages to the programs: every message text of the converter
# is explained in vesko.1, and the banner, the companion tools' usage lines
# and the options their --help names appear in their pages; every page's
# SEE ALSO names all the other programs.
# Exits 77 (skipped) where neither man nor groff is installed.
set -u
source_dir=$1
vesko=$2
vesko_list=$3
vesko_oasm=$4
vesko_diff=$5
vesko_lib=$6
vesko_objdump=$7
vesko_nm=$8

if command -v man >/dev/null 2>&1; then
    render() { MANWIDTH=80 LC_ALL=C man --warnings -l "$1"; }
elif command -v groff >/dev/null 2>&1; then
    render() { LC_ALL=C groff -man -ww -Tascii "$1"; }
else
    echo "SKIP: neither man nor groff is installed"
    exit 77
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

for page in vesko.1 vesko-list.1 vesko-oasm.1 vesko-diff.1 vesko-lib.1 vesko-objdump.1 vesko-nm.1; do
    path=$source_dir/man/$page
    if [ ! -f "$path" ]; then
        fail "$page is missing"
        continue
    fi
    render "$path" >"$work/$page.raw" 2>"$work/$page.warnings"
    if [ -s "$work/$page.warnings" ]; then
        fail "$page renders with warnings:"
        cat "$work/$page.warnings"
    fi
    # Plain text with every run of blanks as one, so that a text is found
    # wherever the page's filling put it.
    col -b <"$work/$page.raw" | tr -s ' \n' '  ' >"$work/$page.txt"
done

# The text must stand in the rendered page; blanks at its ends do not count.
expect_in() {
    page=$1
    text=$(printf '%s' "$2" | sed 's/^ *//; s/ *$//' | tr -s ' ')
    grep -qF -- "$text" "$work/$page.txt" || fail "$page does not show: $text"
}

# Every message the converter can print, from its one table of texts.
messages=$(sed -n 's/^inline constexpr char MSG_[A-Z0-9_]*\[\] = "\(.*\)";$/\1/p' \
    "$source_dir/driver/driver.h")
[ -n "$messages" ] || fail "no message texts found in driver/driver.h"
old_ifs=$IFS
IFS='
'
for message in $messages; do
    expect_in vesko.1 "$message"
done
IFS=$old_ifs
for text in "VESKO abandoned" "end of VESKO" "CTEMP6"; do
    expect_in vesko.1 "$text"
done

# The output option is optional, as the synopsis shows it.
expect_in vesko.1 "vesko input [-Ooutput]"

# Every page's SEE ALSO names every other program of the package.
all_programs="vesko vesko-list vesko-oasm vesko-diff vesko-lib vesko-objdump vesko-nm"
for page in vesko.1 vesko-list.1 vesko-oasm.1 vesko-diff.1 vesko-lib.1 vesko-objdump.1 vesko-nm.1; do
    sed 's/.*SEE ALSO//' "$work/$page.txt" >"$work/$page.see"
    for program in $all_programs; do
        [ "$program.1" = "$page" ] && continue
        grep -qF -- "$program(1)" "$work/$page.see" || fail "$page's SEE ALSO does not name $program(1)"
    done
done

banner=$("$vesko" | head -n 1)
expect_in vesko.1 "$banner"

usage=$("$vesko_list" 2>&1 >/dev/null)
expect_in vesko-list.1 "$usage"
usage=$("$vesko_oasm" 2>&1 >/dev/null)
expect_in vesko-oasm.1 "$usage"
usage=$("$vesko_diff" 2>&1 >/dev/null)
expect_in vesko-diff.1 "$usage"
# vesko-lib's usage lines, each of them.
"$vesko_lib" --help | grep '^ *\(usage: \)\{0,1\}vesko-lib ' >"$work/lib_usage"
[ -s "$work/lib_usage" ] || fail "vesko-lib --help shows no usage line"
while IFS= read -r line; do
    expect_in vesko-lib.1 "$line"
done <"$work/lib_usage"
for word in create add replace delete extract list; do
    expect_in vesko-lib.1 "vesko-lib $word"
done

# The help's last line names the page as it is reached before installing
# too: `man -l man/NAME.1`, from the source folder.
for binary in "$vesko" "$vesko_list" "$vesko_oasm" "$vesko_diff" "$vesko_lib"; do
    page=$("$binary" --help | tail -n 1 | sed -n 's/.*before installing: man -l \(man\/[a-z-]*\.1\))$/\1/p')
    if [ -z "$page" ]; then
        fail "$binary --help does not end with how to read its page before installing"
    elif ! (cd "$source_dir" && render "$page" >/dev/null 2>&1); then
        fail "$binary --help names $page, which does not render from the source folder"
    fi
done

# Every long option that a companion tool's --help names is in its page.
for tool in vesko-list vesko-oasm vesko-diff vesko-lib vesko-objdump vesko-nm; do
    case $tool in
    vesko-list) binary=$vesko_list ;;
    vesko-oasm) binary=$vesko_oasm ;;
    vesko-lib) binary=$vesko_lib ;;
    vesko-objdump) binary=$vesko_objdump ;;
    vesko-nm) binary=$vesko_nm ;;
    *) binary=$vesko_diff ;;
    esac
    options=$("$binary" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "$tool --help names no option"
    for option in $options; do
        expect_in "$tool.1" "$option"
    done
done

# The stand-ins for binutils: the usage line, and every message their
# sources can print, up to its first variable part, in the page (those of
# the file reading they share in both pages).
for tool in vesko-objdump vesko-nm; do
    case $tool in
    vesko-objdump) binary=$vesko_objdump ;;
    *) binary=$vesko_nm ;;
    esac
    usage=$("$binary" 2>&1 >/dev/null | tail -n 1)
    expect_in "$tool.1" "$usage"
    stems=$(sed -n "s/.*\"$tool: \([^%\\\"]*\).*/\1/p" "$source_dir/tools/vesko_${tool#vesko-}.cpp"
            sed -n 's/.*"%s: %s: \([^%\\"]*\).*/FILE: \1/p; s/.*"%s: \(cannot read\) .*/\1/p' \
                "$source_dir/tools/binutils_file.cpp")
    [ -n "$stems" ] || fail "no messages of $tool found in its sources"
    old_ifs=$IFS
    IFS='
'
    for stem in $stems; do
        expect_in "$tool.1" "$stem"
    done
    IFS=$old_ifs
done
for stem in "unrecognized option" "invalid option" "is ambiguous" "requires an argument" "doesn't allow an argument"; do
    grep -qF "$stem" "$source_dir/tools/gnu_options.cpp" || fail "gnu_options.cpp no longer says: $stem"
    expect_in vesko-objdump.1 "$stem"
done

exit $failed
