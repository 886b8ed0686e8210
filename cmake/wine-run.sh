#!/bin/sh
# Runs a Windows program under Wine, headless and quiet, in a writable prefix
# of its own (WINEPREFIX when set, else one in the user's cache folder).
# Used as the cross build's emulator for the tests.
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

exec wine "$@"
