#!/bin/sh
# Makes vesko-lib's benchmark library: its O files must make a library of
# 600 members that lists without damage and whose dictionary leads to every
# public. The timing is bench/run's business.
#   check_lib_inputs.sh PYTHON GENERATOR VESKO_LIB VESKO_LIST WORK_FOLDER [EMULATOR]
# EMULATOR runs the programs of a cross build (Wine for Windows).
set -u
python=$1 generator=$2 lib=$3 list=$4 work=$5 emulator=${6:-}
mkdir -p "$work/lib" && cd "$work/lib" || exit 1
"$python" "$generator" . >/dev/null || exit 1
${emulator:+"$emulator"} "$lib" create many.lib LIB1.O LIB2.O LIB3.O LIB4.O ||
    { echo "vesko-lib failed on the benchmark's O files"; exit 1; }
${emulator:+"$emulator"} "$lib" list many.lib | tr -d '\r' > list.txt || exit 1
members=$(grep -vc '^ ' list.txt) publics=$(grep -c '^ ' list.txt)
[ "$members" -eq 600 ] && [ "$publics" -eq 5000 ] ||
    { echo "the library holds $members members and $publics publics, not 600 and 5000"; exit 1; }
${emulator:+"$emulator"} "$list" many.lib > listing.txt || { echo "vesko-list finds the library unsound"; exit 1; }
if grep -q 'note: dictionary' listing.txt; then
    echo "the dictionary misses names:"
    grep 'note: dictionary' listing.txt | head
    exit 1
fi
