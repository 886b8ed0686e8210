#!/bin/sh
# Sets a Debian machine up for one of the project's workflows, then runs it:
#
#   tools/setup.sh example          build the tool, convert the bundled examples
#   tools/setup.sh test             build and run the whole test suite
#   tools/setup.sh asan             the test suite under the sanitizers
#   tools/setup.sh windows          the Windows executable, its tests under Wine
#                                   (expat compiled from Debian's source
#                                   package, fetched into /usr/src)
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
# expat reads the XML configs that -build makes stages of.
build_packages="cmake ninja-build g++ libexpat1-dev"
# GoogleTest; xmllint and tinyobjloader (one header the tests compile) judge
# the XML and OBJ outputs; rsvg-convert renders the SVG previews and libpng
# reads their pixels back; groff renders the manual page; lz4 is the benchmarks' peer; xmllint and
# Python's ElementTree re-write configs that -build must read the same.
test_packages="$build_packages libtinyobjloader-dev libgtest-dev libxml2-utils librsvg2-bin libpng-dev groff-base lz4 python3"
# clang and its libFuzzer runtime.
fuzz_packages="$build_packages clang libclang-rt-14-dev"
# The MinGW-w64 cross compiler, the GoogleTest sources it builds the tests
# from, dpkg-dev for `apt-get source expat` (the sources it builds the
# tool's XML reader from), and Wine to run them.
windows_packages="$test_packages g++-mingw-w64-x86-64-posix googletest dpkg-dev wine wine64"
# Where the source package goes, and apt's configuration (both moved aside
# only by tests/test_setup.sh).
source_root=${PELLOR_SOURCE_ROOT:-/usr/src}
apt_config=${PELLOR_APT_CONFIG:-/etc/apt}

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

# Every apt-get call waits (up to five minutes) while another install holds
# the package manager's lock, instead of failing at once.
wait_for_lock="-o DPkg::Lock::Timeout=300"

# Sets as_root to the prefix that runs a command as root, or exits with the
# command to run as root ($1) printed.
find_root() {
    if [ "$(id -u)" -eq 0 ]; then
        as_root=
    elif command -v sudo >/dev/null 2>&1; then
        as_root=sudo
    else
        echo "$0: missing packages; run this as root, then run $0 again:" >&2
        echo "$1"
        exit 1
    fi
}

if [ -n "$missing" ]; then
    find_root "apt-get install -y$missing"
    echo "=== installing$missing"
    # No questions asked: the setting reaches apt through sudo as an argument
    # of env, which sudo's reset of the environment leaves alone. dpkg's
    # progress lines are dropped; errors still reach the terminal.
    # shellcheck disable=SC2086 # one argument per option and per package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get $wait_for_lock update -qq
    # shellcheck disable=SC2086
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get $wait_for_lock install -y -qq $missing >/dev/null
fi

# The Windows build compiles expat from Debian's source package; it is
# fetched once, after a deb-src entry for the system's release is added
# where apt has none.
expat_sources_present() {
    for file in "$source_root"/expat-*/expat/lib/xmlparse.c "$source_root"/expat-*/lib/xmlparse.c; do
        [ -f "$file" ] && return 0
    done
    return 1
}
if [ "$workflow" = windows ] && ! expat_sources_present; then
    find_root "apt-get source expat (in $source_root, with a deb-src entry in $apt_config/sources.list.d)"
    if ! grep -Eqs '^(Types:.*deb-src|deb-src )' "$apt_config/sources.list" "$apt_config"/sources.list.d/*; then
        codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
        echo "=== adding the deb-src entry for $codename"
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$codename" "$codename" | $as_root tee "$apt_config/sources.list.d/debian-src.sources" >/dev/null
    fi
    echo "=== fetching the expat sources into $source_root"
    # shellcheck disable=SC2086 # one argument per option
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get $wait_for_lock update -qq
    # shellcheck disable=SC2086
    (cd "$source_root" && $as_root env DEBIAN_FRONTEND=noninteractive apt-get $wait_for_lock source -qq expat >/dev/null)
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
