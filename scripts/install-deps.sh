#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and any further
# packages named as arguments (the benchmark's peer). Idempotent: only missing packages
# are installed. Runs as root, or through sudo when available.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config ccache git clang libclang-rt-14-dev python3
    # framework and the system libraries it is built against
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libcurl4-openssl-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libasound2-dev libgl-dev
    # the editor key test clicks and types through the X test extension, under a window manager
    libxtst-dev openbox
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-dejavu-core
    # the wordmark's typeface, compiled into the module, and the editor's fallback face
    fonts-lato
    # faces for names the editor's faces lack: Japanese, Korean and Simplified Chinese ones
    # that have Latin letters too, and one with every Chinese and Japanese glyph
    fonts-ipafont-gothic fonts-nanum fonts-arphic-gbsn00lp fonts-droid-fallback
    # a small General MIDI SoundFont for the demo and the tests that need a real instrument
    timgm6mb-soundfont
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "All build packages are installed."
    exit 0
fi

run_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
run_as_root apt-get update -q
run_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
