#!/usr/bin/env bash
# The Windows stage: cross-builds the 64-bit Windows VST3 module (Tavrin.vst3), the
# test host and the unit tests with MinGW-w64, and tests them under Wine.
#   1. installs the Debian packages it needs (idempotent)
#   2. cross-builds the codec libraries from Debian's sources (cached in the build folder)
#   3. cross-builds the module, the test host and the unit tests
#   4. checks that the module imports only Windows system DLLs and exports the VST3 entry points
#   5. runs the unit tests under Wine
#   6. loads the module in the test host under Wine and compares identity, buses,
#      parameters and a rendered note with the Linux module; saves the host state in
#      the Windows host and loads it into a new Windows instance (Windows against Windows)
#
# Installing packages needs root or sudo; the codec sources are fetched without either,
# through the machine's own APT entries (see build-deps.sh).
#
# Environment: TAVRIN_JOBS (parallel jobs, default: all cores), TAVRIN_WINDOWS_BUILD
# (default build/windows), TAVRIN_WINDOWS_DEPS (codec prefix, default
# <build>/deps; point it outside the tree to keep it across fresh clones),
# TAVRIN_LINUX_BUILD (the Linux build to compare with, default build/release).
# Exit status 0 only when every check passed.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/scripts/windows

jobs=${TAVRIN_JOBS:-$(nproc)}
build=$(realpath -m "${TAVRIN_WINDOWS_BUILD:-build/windows}")
deps=$(realpath -m "${TAVRIN_WINDOWS_DEPS:-$build/deps}")
linux_build=$(realpath -m "${TAVRIN_LINUX_BUILD:-build/release}")
cross=$build/tavrin
check=$build/check
export TAVRIN_WINEPREFIX=$build/wineprefix
stage_start=$SECONDS
phase_name=
phase_start=$SECONDS

# Starts the next phase; the CI log keeps each phase's time.
phase() {
    if [[ -n $phase_name ]]; then
        echo "== time: windows $phase_name $((SECONDS - phase_start)) s =="
    fi
    phase_name=$*
    phase_start=$SECONDS
    echo "== windows: $* ($((SECONDS - stage_start)) s) =="
}

phase "packages"
packages=(
    cmake ninja-build pkg-config ccache python3 dpkg-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev mingw-w64-tools libz-mingw-w64-dev
    googletest wine wine64 xvfb xauth
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -eq 0 ]]; then
        as_root=()
    elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        as_root=(sudo)
    else
        echo "The Windows stage needs these packages: ${missing[*]}" >&2
        echo "Install them as root (apt-get install ${missing[*]}), or run the stage as root or with sudo rights." >&2
        exit 1
    fi
    echo "installing: ${missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

phase "codec libraries"
"$here/build-deps.sh" "$deps" "$jobs"

launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=$root
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

phase "cross-build"
cmake -S "$root" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
    -DTAVRIN_WINDOWS_PREFIX="$deps" -DTAVRIN_WINEPREFIX="$TAVRIN_WINEPREFIX" \
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 >/dev/null
# Test discovery runs the test binaries under Wine while they link.
"$here/wine-run.sh" "$TAVRIN_WINEPREFIX" cmd /c exit 0
ninja -C "$cross" -j "$jobs" Tavrin_VST3 tavrin_host tavrin_tests

module=$cross/Tavrin_artefacts/Release/VST3/Tavrin.vst3
host=$cross/tools/host/tavrin_host_artefacts/Release/tavrin-host.exe
status=0

phase "module imports and exports"
"$here/check-module-imports.sh" "$module/Contents/x86_64-win/Tavrin.vst3" || status=1

phase "unit tests under Wine"
skip_regex=$(sed -n 's/^test *//p' "$here/windows-skipped-tests.txt" | paste -sd'|')
(cd "$cross" && ctest --output-on-failure --timeout 300 -j "$jobs" -E "_NOT_BUILT|${skip_regex:-^$}") || status=1

phase "Linux module to compare with"
if [[ ! -f $linux_build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build "$linux_build" -j "$jobs" --target Tavrin_VST3 tavrin_host

phase "module in the test host under Wine"
"$here/check-module.sh" "$module" "$host" "$linux_build" "$check" || status=1

phase "done, status $status"
exit $status
