#!/bin/sh
# Makes vesko-diff's benchmark pair and compares it: the pair must read as
# sound modules (status 2 would say otherwise) that differ (status 1), in
# both code and data, and a module must be the same as itself (status 0).
#   check_diff_pair.sh PYTHON GENERATOR VESKO_DIFF WORK_FOLDER [EMULATOR]
# EMULATOR runs the programs of a cross build (Wine for Windows).
set -u
python=$1 generator=$2 diff=$3 work=$4 emulator=${5:-}
mkdir -p "$work" && cd "$work" || exit 1
"$python" "$generator" --seed 1 diff-old.obj diff-new.obj || exit 1
${emulator:+"$emulator"} "$diff" diff-old.obj diff-new.obj > diff.txt 2> diff.err
status=$?
if [ "$status" -ne 1 ]; then
    echo "vesko-diff ended with status $status on the benchmark's pair"
    cat diff.err
    exit 1
fi
tail -n 1 diff.txt | tr -d '\r' | grep -q '^2 segments differ: _TEXT (.*), _DATA (.*); ' ||
    { echo "the summary line names not both segments:"; tail -n 1 diff.txt; exit 1; }
${emulator:+"$emulator"} "$diff" diff-old.obj diff-old.obj > same.txt ||
    { echo "a module differs from itself:"; head same.txt; exit 1; }
