#!/bin/sh
# Sets a Debian machine up for one of the project's workflows, then runs it:
#
#   tools/setup.sh example          build the tool, convert the bundled examples
#   tools/setup.sh test             build and run the whole test suite
#   tools/setup.sh asan             the test suite under the sanitizers
#   tools/setup.sh windows          the Windows executable, its tests under Wine
#   tools/setup.sh fuzz [SECONDS]   the fuzz targets, SECONDS each (default 60)
#
# With --packages-only before the name, it installs and runs nothing else.
#
# Only the packages that are missing are installed, after one `apt-get update`;
# when nothing is missing, apt is not called at all, so a second run only
# builds. Packages are installed as root, or through sudo when it is there;
# with neither, the script prints the one install line to run as root and
# exits with status 1.
set -eu

# Every package list of the project. Each set includes the ones it builds on.
# The tool reads OBJ files with tinyobjloader, whose one header every build
# compiles.
build_packages="cmake ninja-build g++ libtinyobjloader-dev"
# GoogleTest; xmllint and tinyobjloader judge the XML and OBJ outputs;
# rsvg-convert renders the SVG previews and libpng reads their pixels back;
# lz4 is the benchmarks' peer.
test_packages="$build_packages libgtest-dev libxml2-utils librsvg2-bin libpng-dev lz4"
# clang and its libFuzzer runtime.
fuzz_packages="$build_packages clang libclang-rt-14-dev"
# The MinGW-w64 cross compiler, the GoogleTest sources it builds the tests
# from, and Wine to run them.
windows_packages="$test_packages g++-mingw-w64-x86-64-posix googletest wine wine64"

usage() {
    echo "usage: $0 [--packages-only] example | test | asan | windows | fuzz [SECONDS]" >&2
    exit 2
}

packages_only=false
if [ "${1:-}" = "--packages-only" ]; then
    packages_only=true
    shift
fi
[ $# -ge 1 ] || usage
workflow=$1
shift
case $workflow in
example) packages=$build_packages ;;
test | asan) packages=$test_packages ;;
windows) packages=$windows_packages ;;
fuzz) packages=$fuzz_packages ;;
*) usage ;;
esac
if [ "$workflow" != fuzz ] && [ $# -gt 0 ]; then usage; fi

# `dpkg -s` also succeeds for a package that was removed but left its
# configuration files behind, so the status line decides.
missing=
for package in $packages; do
    if ! dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed$'; then
        missing="$missing $package"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        as_root=
    elif command -v sudo >/dev/null 2>&1; then
        as_root=sudo
    else
        echo "$0: missing packages; run this as root, then run $0 again:" >&2
        echo "apt-get install -y$missing"
        exit 1
    fi
    echo "=== installing$missing"
    # No questions asked: the setting reaches apt through sudo as an argument
    # of env, which sudo's reset of the environment leaves alone. dpkg's
    # progress lines are dropped; errors still reach the terminal.
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # shellcheck disable=SC2086 # one argument per package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
fi

if $packages_only; then exit 0; fi

cd "$(dirname "$0")/.."
case $workflow in
fuzz) exec fuzz/run_fuzzers.sh "$@" ;;
windows)
    # Wine runs headless and quiet (see cmake/wine-run.sh).
    export WINEDEBUG="${WINEDEBUG:--all}"
    unset DISPLAY WAYLAND_DISPLAY
    ;;
esac
exec cmake --workflow --preset "$workflow"
