#!/bin/sh
# Runs a Windows program under Wine, headless and quiet, in a writable prefix
# of its own (WINEPREFIX when set, else one in the user's cache folder).
# Used as the cross build's emulator for the tests; the program's output is
# handed on when it has ended.
set -eu

: "${WINEPREFIX:=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/pellor-wine}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer dialogs when the prefix is created.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

# Create the prefix once; several tests may start at the same moment.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wine wineboot --init >/dev/null 2>&1 || true
            # wineboot returns before the registry is on disk.
            wineserver -w || true
        fi
    ) 9>"$WINEPREFIX.lock"
fi

# Now and then Wine fails to start the program at all: it exits at once with
# an error status and neither the program nor Wine has written anything. A
# run that fails that way is tried again, up to three runs in all. Any other
# run counts as it is: every test program writes before it can fail (the
# test framework's banner comes first), so a failing test is never retried.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
runs=0
while :; do
    runs=$((runs + 1))
    status=0
    wine "$@" >"$out" 2>"$err" || status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$runs" -ge 3 ]; then
        break
    fi
done
cat "$out"
cat "$err" >&2
exit "$status"
