#!/usr/bin/env bash
# Cross-builds the image and audio codec libraries the framework uses on Windows from
# Debian's own source packages (libpng, libjpeg-turbo, libogg, libvorbis, FLAC) as
# static libraries, into PREFIX. zlib comes from Debian's MinGW zlib package.
# A library already installed in PREFIX is not built again (stamp files), so the
# prefix works as a cache between runs.
#
# usage: build-deps.sh PREFIX [JOBS]
set -euo pipefail

prefix=${1:?usage: build-deps.sh PREFIX [JOBS]}
jobs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw-w64-x86_64.cmake
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work=$prefix/.work
stamps=$prefix/.stamps
mkdir -p "$work" "$stamps"

# Source package, then the CMake options of its static, library-only build.
packages=(libpng1.6 libjpeg-turbo libogg libvorbis flac)
declare -A options=(
  [libpng1.6]="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -Dld-version-script=OFF"
  [libjpeg-turbo]="-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF"
  [libogg]="-DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF"
  [libvorbis]="-DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF"
  [flac]="-DBUILD_SHARED_LIBS=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF"
)

# GoogleTest for the unit tests, from the sources Debian's googletest package installs.
if [[ ! -f $stamps/googletest ]]; then
  echo "windows deps: building googletest"
  rm -rf "$work/googletest"
  cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVRIN_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON > "$work/googletest.log" 2>&1 \
    || { tail -n 40 "$work/googletest.log"; exit 1; }
  ninja -C "$work/googletest" -j "$jobs" install >> "$work/googletest.log" 2>&1 \
    || { tail -n 40 "$work/googletest.log"; exit 1; }
  touch "$stamps/googletest"
  rm -rf "$work/googletest"
fi

missing=()
for p in "${packages[@]}"; do
  [[ -f $stamps/$p ]] || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "windows deps: all present in $prefix"
  exit 0
fi
echo "windows deps: building ${missing[*]}"

# The sources come from the machine's own APT configuration: its binary entries turned
# into source entries, read through a private APT state that is removed afterwards, so
# neither the system's entries nor its package lists change and no root is needed.
apt_state=$(mktemp -d)
cleanup() { rm -rf "$apt_state"; }
trap cleanup EXIT
mkdir -p "$apt_state/sources.list.d" "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
# As root, APT downloads as its own unprivileged user.
chmod 755 "$apt_state"
if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
  chown _apt "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
fi
eval "$(apt-config shell source_list Dir::Etc::SourceList/f source_parts Dir::Etc::SourceParts/d)"
if ! "$here/apt-source-entries.py" "${source_list:-}" "${source_parts:-}" "$apt_state/sources.list.d" >/dev/null; then
  echo "windows deps: the APT configuration has no binary entries to take the source entries from" >&2
  exit 1
fi
apt_private=(-o Dir::Etc::SourceList="$apt_state/none.list" -o Dir::Etc::SourceParts="$apt_state/sources.list.d"
             -o Dir::State::Lists="$apt_state/lists" -o Dir::Cache="$apt_state/cache")
# An entry without source packages (a third-party repository) only warns.
apt-get "${apt_private[@]}" update -qq || echo "windows deps: some source indexes could not be fetched" >&2

# Fetches the newest source version that the mirrors really serve.
fetch_source() {
  local p=$1 v
  (cd "$work" && apt-get "${apt_private[@]}" source -qq --download-only "$p" >/dev/null 2>&1) && return 0
  for v in $(apt-cache "${apt_private[@]}" showsrc "$p" | sed -n 's/^Version: //p' | sort -rV); do
    (cd "$work" && apt-get "${apt_private[@]}" source -qq --download-only "$p=$v" >/dev/null 2>&1) && return 0
  done
  echo "windows deps: could not fetch the source of $p" >&2
  return 1
}

for p in "${missing[@]}"; do
  rm -rf "$work/$p"
  mkdir -p "$work/$p"
  (cd "$work" && rm -f ./*.dsc ./*.tar.* )
  fetch_source "$p"
  dsc=$(ls "$work"/*.dsc | head -n1)
  dpkg-source -q -x "$dsc" "$work/$p/src" >/dev/null 2>&1
  rm -f "$work"/*.dsc "$work"/*.tar.*
done
cleanup

for p in "${packages[@]}"; do
  [[ -f $stamps/$p ]] && continue
  echo "windows deps: building $p"
  # shellcheck disable=SC2086
  cmake -S "$work/$p/src" -B "$work/$p/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVRIN_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    ${options[$p]} > "$work/$p/configure.log" 2>&1 \
    || { tail -n 40 "$work/$p/configure.log"; exit 1; }
  ninja -C "$work/$p/build" -j "$jobs" install > "$work/$p/build.log" 2>&1 \
    || { tail -n 40 "$work/$p/build.log"; exit 1; }
  # Debian's libjpeg development package installs the internal header too; the
  # framework's JPEG reader includes it.
  if [[ $p == libjpeg-turbo ]]; then
    install -m 644 "$work/$p/src/jpegint.h" "$prefix/include/"
    # The framework includes jpeglib.h inside a namespace after windows.h and then
    # names that namespace's "boolean": declare it there too. It is the same type
    # as the one rpcndr.h declares, so the library's interface does not change.
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
      "$prefix/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
  fi
  touch "$stamps/$p"
  rm -rf "$work/$p"
done
echo "windows deps: ready in $prefix"
