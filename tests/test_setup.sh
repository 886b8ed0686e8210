#!/bin/sh
# Runs tools/setup.sh against stand-ins for dpkg, apt-get, sudo, id and cmake
# that log their calls, so that what it would install, how, and what it would
# run can be checked without touching the machine's packages.
#   tests/test_setup.sh [path of tools/setup.sh]
set -u

here=$(cd "$(dirname "$0")" && pwd)
setup=${1:-$here/../tools/setup.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# One run of the script. $1 names the case; $2 the user id; $3 "sudo" when
# sudo exists; $4 the packages reported missing; $5 those reported removed
# with their configuration files kept; $6 the expected exit status; $7 the
# expected log of calls; $8 the expected standard output (with BIN for the
# case's folder); the rest are the script's arguments. The expat sources
# are there unless $sources is "absent"; apt has a deb-src entry when
# $deb_src is "present".
check() {
    name=$1 uid=$2 sudo=$3 missing=$4 config_only=$5 status=$6 log=$7 out=$8
    shift 8
    bin=$work/$name
    rm -rf "$bin" && mkdir -p "$bin"
    for tool in grep env dirname sed tee; do ln -s "$(command -v $tool)" "$bin/$tool"; done
    mkdir -p "$bin/src" "$bin/apt/sources.list.d"
    if [ "${sources:-}" != absent ]; then
        mkdir -p "$bin/src/expat-2.5.0/expat/lib" && : >"$bin/src/expat-2.5.0/expat/lib/xmlparse.c"
    fi
    if [ "${deb_src:-}" = present ]; then
        echo "deb-src http://deb.debian.org/debian bookworm main" >"$bin/apt/sources.list"
    fi
    cat >"$bin/dpkg" <<EOF
#!/bin/sh
case " $missing " in *" \$2 "*) echo "dpkg-query: package '\$2' is not installed" >&2; exit 1 ;; esac
case " $config_only " in *" \$2 "*) printf 'Package: %s\nStatus: deinstall ok config-files\n' "\$2"; exit 0 ;; esac
printf 'Package: %s\nStatus: install ok installed\n' "\$2"
EOF
    echo "#!/bin/sh
echo $uid" >"$bin/id"
    # shellcheck disable=SC2016 # expanded by the stand-in when it runs
    printf '#!/bin/sh\necho "apt-get [$DEBIAN_FRONTEND] $*" >>"%s/log"\n' "$bin" >"$bin/apt-get"
    printf '#!/bin/sh\necho "cmake $*" >>"%s/log"\n' "$bin" >"$bin/cmake"
    if [ "$sudo" = sudo ]; then
        printf '#!/bin/sh\necho "sudo" >>"%s/log"\nexec "$@"\n' "$bin" >"$bin/sudo"
    fi
    chmod +x "$bin"/*
    : >"$bin/log"

    actual_out=$(env -i PATH="$bin" PELLOR_SOURCE_ROOT="$bin/src" PELLOR_APT_CONFIG="$bin/apt" \
        /bin/sh "$setup" "$@" 2>"$bin/stderr")
    actual_status=$?
    actual_out=$(echo "$actual_out" | sed "s|$bin|BIN|g")
    actual_log=$(cat "$bin/log")
    if [ "$actual_status" != "$status" ] || [ "$actual_log" != "$log" ] || [ "$actual_out" != "$out" ]; then
        failures=$((failures + 1))
        echo "FAILED: $name"
        echo "  status $actual_status, expected $status"
        echo "  calls:"; echo "$actual_log" | sed 's/^/    /'
        echo "  expected calls:"; echo "$log" | sed 's/^/    /'
        echo "  output: $actual_out"
        echo "  expected output: $out"
        sed 's/^/  stderr: /' "$bin/stderr"
    else
        echo "ok: $name"
    fi
}

check everything_installed 0 sudo "" "" 0 \
    "cmake --workflow --preset test" "" test

check nothing_missing_for_the_examples 1000 "" "libgtest-dev lz4" "" 0 \
    "cmake --workflow --preset example" "" example

check missing_as_root 0 sudo "libtinyobjloader-dev ninja-build" "lz4" 0 \
    "apt-get [noninteractive] -o DPkg::Lock::Timeout=300 update -qq
apt-get [noninteractive] -o DPkg::Lock::Timeout=300 install -y -qq ninja-build libtinyobjloader-dev lz4
cmake --workflow --preset test" "=== installing ninja-build libtinyobjloader-dev lz4" test

check missing_through_sudo 1000 sudo "wine64" "" 0 \
    "sudo
apt-get [noninteractive] -o DPkg::Lock::Timeout=300 update -qq
sudo
apt-get [noninteractive] -o DPkg::Lock::Timeout=300 install -y -qq wine64
cmake --workflow --preset windows" "=== installing wine64" windows

check missing_without_root_or_sudo 1000 "" "libgtest-dev libxml2-utils" "" 1 \
    "" "apt-get install -y libgtest-dev libxml2-utils" test

check packages_only_runs_no_workflow 0 "" "clang" "" 0 \
    "apt-get [noninteractive] -o DPkg::Lock::Timeout=300 update -qq
apt-get [noninteractive] -o DPkg::Lock::Timeout=300 install -y -qq clang" "=== installing clang" --packages-only fuzz

# A fresh machine: the deb-src entry is added for the release, then the
# sources are fetched.
codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
sources=absent
check windows_sources_fetched 0 "" "" "" 0 \
    "apt-get [noninteractive] -o DPkg::Lock::Timeout=300 update -qq
apt-get [noninteractive] -o DPkg::Lock::Timeout=300 source -qq expat
cmake --workflow --preset windows" "=== adding the deb-src entry for $codename
=== fetching the expat sources into BIN/src" windows
if ! grep -qx "Suites: $codename $codename-updates" "$work/windows_sources_fetched/apt/sources.list.d/debian-src.sources"; then
    failures=$((failures + 1))
    echo "FAILED: windows_sources_fetched wrote no deb-src entry"
fi

# An entry that is there already is not added again.
deb_src=present
check windows_sources_with_deb_src_entry 0 "" "" "" 0 \
    "apt-get [noninteractive] -o DPkg::Lock::Timeout=300 update -qq
apt-get [noninteractive] -o DPkg::Lock::Timeout=300 source -qq expat
cmake --workflow --preset windows" "=== fetching the expat sources into BIN/src" windows
sources=
deb_src=

check unknown_workflow 0 "" "" "" 2 "" "" release

[ "$failures" -eq 0 ]
