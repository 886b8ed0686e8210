#!/bin/sh
# Runs cmake/wine-run.sh against a stand-in for wine that fails or succeeds
# as each case says, so that what the wrapper retries can be checked without
# Wine: only a run that failed and wrote nothing, up to three runs.
#   tests/test_wine_run.sh [path of cmake/wine-run.sh]
set -u

here=$(cd "$(dirname "$0")" && pwd)
wrapper=${1:-$here/../cmake/wine-run.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# One run of the wrapper. $1 names the case; $2 is what the stand-in does on
# each of its runs in turn, one word per run: "silent" (exit 53, no output),
# "fails" (a line on each stream, exit 1) or "passes" (a line, exit 0); $3 the
# expected exit status; $4 and $5 the expected standard output and error; $6
# the expected number of runs.
check() {
    name=$1 plan=$2 status=$3 out=$4 err=$5 runs=$6
    dir=$work/$name
    mkdir -p "$dir/bin" "$dir/prefix"
    : >"$dir/prefix/system.reg"
    : >"$dir/runs"
    {
        echo '#!/bin/sh'
        echo "echo run >>'$dir/runs'"
        echo "n=\$(wc -l <'$dir/runs')"
        echo "set -- $plan"
        echo 'shift $((n - 1))'
        echo 'case "$1" in'
        echo 'silent) exit 53 ;;'
        echo 'fails) echo "out $n"; echo "err $n" >&2; exit 1 ;;'
        echo 'passes) echo "out $n"; exit 0 ;;'
        echo 'esac'
    } >"$dir/bin/wine"
    chmod +x "$dir/bin/wine"
    got_status=0
    PATH="$dir/bin:$PATH" WINEPREFIX="$dir/prefix" sh "$wrapper" test.exe >"$dir/out" 2>"$dir/err" || got_status=$?
    got_runs=$(wc -l <"$dir/runs" | tr -d ' ')
    if [ "$got_status" != "$status" ] || [ "$(cat "$dir/out")" != "$out" ] || [ "$(cat "$dir/err")" != "$err" ] ||
        [ "$got_runs" != "$runs" ]; then
        echo "FAIL $name: status $got_status (want $status), runs $got_runs (want $runs)"
        echo "  stdout: '$(cat "$dir/out")' (want '$out')"
        echo "  stderr: '$(cat "$dir/err")' (want '$err')"
        failures=$((failures + 1))
    fi
}

check passes_at_once "passes" 0 "out 1" "" 1
check failing_test_is_not_retried "fails passes" 1 "out 1" "err 1" 1
check start_failure_is_retried "silent passes" 0 "out 2" "" 2
check start_failure_then_failing_test "silent fails passes" 1 "out 2" "err 2" 2
check three_start_failures_give_up "silent silent silent passes" 53 "" "" 3

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
