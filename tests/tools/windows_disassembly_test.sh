#!/bin/sh
# windows_disassembly_test.sh EMULATOR BIN_DIR LINUX_LIST EXAMPLES
#
# vesko-list.exe -d, run through EMULATOR (Wine), prints what the Linux
# build's vesko-list -d (LINUX_LIST) prints for the same modules, every line
# ended with CR LF: the converted examples hello and far, made by the
# Windows programs in BIN_DIR. Exits 77 (skipped) where there is no Linux
# build to compare with, unless CI=true, where that fails.
set -u
emulator=$1
bin_dir=$2
linux_list=$3
examples=$4

if [ ! -x "$linux_list" ]; then
    if [ "${CI:-}" = true ]; then
        echo "FAIL: no Linux build's vesko-list at $linux_list to compare with"
        exit 1
    fi
    echo "SKIP: no Linux build's vesko-list at $linux_list to compare with"
    exit 77
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

cp "$examples/hello.O" hello.O
"$emulator" "$bin_dir/vesko-oasm.exe" "$examples/far.otext" -o far.O || fail "vesko-oasm.exe far.otext"
for module in hello far; do
    "$emulator" "$bin_dir/vesko.exe" $module >/dev/null 2>&1 || fail "vesko.exe $module"
    "$emulator" "$bin_dir/vesko-list.exe" -d $module.OBJ >windows.out 2>windows.err
    status=$?
    [ $status -eq 0 ] || fail "vesko-list.exe -d $module.OBJ: exit status $status"
    [ -s windows.err ] && fail "vesko-list.exe -d $module.OBJ wrote to standard error: $(cat windows.err)"
    "$linux_list" -d $module.OBJ >linux.out 2>&1 || fail "the Linux build's vesko-list -d $module.OBJ failed"
    if [ $module = hello ] && ! grep -q "^    0000: B8 00 00  *mov ax, DATA$" linux.out; then
        fail "the Linux build shows no instructions for hello.OBJ"
    fi
    sed 's/$/\r/' linux.out >linux-crlf.out
    if ! cmp -s linux-crlf.out windows.out; then
        fail "vesko-list.exe -d $module.OBJ differs from the Linux build's output, CR LF aside:"
        tr -d '\r' <windows.out | diff linux.out - | head -40
    fi
done
[ $failed -eq 0 ] && echo "vesko-list.exe -d prints what the Linux build prints for hello.OBJ and far.OBJ"
exit $failed
