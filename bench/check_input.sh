#!/bin/sh
# Makes the program-sized benchmark input, converts it and lists the output;
# fails when the converter or the lister does.
#   check_input.sh PYTHON GENERATOR VESKO VESKO_LIST WORK_FOLDER [EMULATOR]
# EMULATOR runs the programs of a cross build (Wine for Windows).
set -e
python=$1 generator=$2 vesko=$3 lister=$4 work=$5 emulator=${6:-}
mkdir -p "$work"
cd "$work"
"$python" "$generator" --kind program --size 200000 --seed 1 --out program.O 2>/dev/null
if ! ${emulator:+"$emulator"} "$vesko" program.O -Oprogram > program.txt; then
    cat program.txt
    exit 1
fi
${emulator:+"$emulator"} "$lister" program.OBJ > program.lst
# The memory benchmark's library of such modules lists sound too.
"$python" "$(dirname "$generator")/make_library.py" --copies 2 members.lib program.OBJ
${emulator:+"$emulator"} "$lister" members.lib > members.lst
