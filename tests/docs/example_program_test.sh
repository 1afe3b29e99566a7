#!/bin/sh
# example_program_test.sh SOURCE_DIR VESKO VESKO_OASM
#
# Links the example DOS program with JWlink and runs it in dosbox, in both
# memory models: examples/MODEL.otext is assembled and converted, and
# examples/start.asm assembled for the model (-DLARGE for the large one);
# jwlink links the startup module first, without a word of warning, and
# examples/dosbox-run runs the program. It must end with status 0 and print
# exactly the lines that the head comment of MODEL.otext lists under
# "It prints".
#
# Without jwlink on PATH the test prints SKIP and exits 77 (skipped), also
# under CI. With jwlink but without dosbox or nasm it is skipped as well,
# except under CI (CI=true), where a missing tool fails it.
set -u
source_dir=$1 vesko=$2 oasm=$3
examples=$source_dir/examples

if ! command -v jwlink >/dev/null 2>&1; then
    echo "SKIP: no jwlink on PATH, so the example program is not linked"
    exit 77
fi
for tool in nasm dosbox; do
    if ! command -v $tool >/dev/null 2>&1; then
        if [ "${CI:-}" = true ]; then
            echo "FAIL: $tool is missing (.ci/packages ci installs it)"
            exit 1
        fi
        echo "SKIP: no $tool on PATH, so the example program is not run"
        exit 77
    fi
done

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

for model in small large; do
    define=
    [ $model = large ] && define=-DLARGE
    # The lines the source says the program prints.
    sed -n '/^; It prints$/,/^;$\|^[^;]/p' "$examples/$model.otext" |
        sed -n 's/^;   //p' >"$model.expected"
    [ -s "$model.expected" ] || { fail "$model.otext does not say what the program prints"; continue; }
    if ! "$oasm" "$examples/$model.otext" -o $model.O >$model.log 2>&1 ||
       ! "$vesko" $model >>$model.log 2>&1 ||
       ! nasm -f obj $define -o start-$model.obj "$examples/start.asm" >>$model.log 2>&1; then
        fail "the $model model's modules cannot be made:"
        cat $model.log
        continue
    fi
    jwlink option quiet format dos name $model.exe file start-$model.obj file $model.OBJ >$model.link 2>&1
    status=$?
    if [ $status -ne 0 ] || [ -s $model.link ]; then
        fail "jwlink links the $model model with status $status and says:"
        cat $model.link
        continue
    fi
    sh "$examples/dosbox-run" $model.exe >$model.out 2>$model.err
    status=$?
    [ $status -eq 0 ] || { fail "the $model model's program ends with status $status:"; cat $model.err; }
    if ! cmp -s $model.expected $model.out; then
        fail "the $model model's program prints another text (< expected, > printed):"
        diff $model.expected $model.out
    fi
done
[ $failed -eq 0 ] && echo "the example program links and runs in the small and the large model"
exit $failed
