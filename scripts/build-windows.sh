#!/usr/bin/env bash
# Builds Vistrel for Windows x86_64 into build-windows/ (or the folder given
# as $1, with extra cmake options after it): installs mingw-w64 and wine,
# builds the libraries Debian ships no Windows build of (jsoncpp, Lua 5.1,
# GoogleTest) from Debian's source packages into DIR/deps once, then the
# project with cmake/mingw-w64-x86_64.cmake. ctest in DIR runs the Windows
# suites under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=$(realpath -m "${1:-build-windows}")
shift || true
# A deps folder may be shared by several build folders (VISTREL_WINDOWS_DEPS).
deps=${VISTREL_WINDOWS_DEPS:-$dir/deps}
jobs=$(nproc)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Media Foundation under wine decodes through the host's gstreamer, which
# reads MP3 and WMA with the "ugly" plugins and gst-libav.
install_packages() {
  local packages=(mingw-w64 wine wine64 libz-mingw-w64-dev libgtest-dev dpkg-dev cmake
    gstreamer1.0-plugins-ugly gstreamer1.0-libav)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# apt-get source needs the registry's source index beside the binary one.
enable_sources() {
  apt-cache showsrc lua5.1 >/dev/null 2>&1 && apt-cache showsrc lua5.1 | grep -q '^Package:' && return
  local list=/etc/apt/sources.list.d/vistrel-source.sources
  sed -n '/^Types:/,$p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | sed 's/^Types: deb$/Types: deb-src/' |
    "${sudo_cmd[@]}" tee "$list" >/dev/null
  if [ ! -s "$list" ]; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n' |
      "${sudo_cmd[@]}" tee "$list" >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -q
}

# Unpacks Debian's source package $1 into deps/src and prints its folder.
source_of() {
  mkdir -p "$deps/src"
  local found
  found=$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -1)
  if [ -z "$found" ]; then
    (cd "$deps/src" && apt-get source -q "$1" >&2)
    found=$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -1)
  fi
  echo "$found"
}

toolchain=$root/cmake/mingw-w64-x86_64.cmake
cross_cmake() {
  cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVISTREL_WINDOWS_DEPS="$deps" -DCMAKE_INSTALL_PREFIX="$deps" \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

build_jsoncpp() {
  [ -f "$deps/lib/pkgconfig/jsoncpp.pc" ] && return
  local src
  src=$(source_of libjsoncpp libjsoncpp)
  cross_cmake -S "$src" -B "$deps/build/jsoncpp" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_EXAMPLE=OFF -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF
  cmake --build "$deps/build/jsoncpp" -j "$jobs" --target install >/dev/null
}

build_googletest() {
  [ -f "$deps/lib/libgtest.a" ] && return
  cross_cmake -S /usr/src/googletest -B "$deps/build/googletest" -Dgtest_disable_pthreads=OFF
  cmake --build "$deps/build/googletest" -j "$jobs" --target install >/dev/null
}

# Lua 5.1 as Windows Lua users have it: the interpreter lua5.1.exe and the
# runtime in lua51.dll, which extension modules link against.
build_lua() {
  [ -f "$deps/bin/lua51.dll" ] && return
  local src cc=x86_64-w64-mingw32-gcc-posix
  src=$(source_of lua5.1 lua5.1)/src
  local out=$deps/build/lua
  mkdir -p "$out" "$deps/bin" "$deps/lib/pkgconfig" "$deps/include/lua5.1"
  local core=(lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring ltable ltm
    lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)
  local objects=()
  for c in "${core[@]}"; do
    $cc -O2 -Wall -DLUA_BUILD_AS_DLL -c "$src/$c.c" -o "$out/$c.o"
    objects+=("$out/$c.o")
  done
  $cc -shared -static-libgcc -o "$deps/bin/lua51.dll" "${objects[@]}" -Wl,--out-implib,"$deps/lib/liblua51.dll.a"
  $cc -O2 -Wall -o "$deps/bin/lua5.1.exe" "$src/lua.c" "$deps/lib/liblua51.dll.a" -static-libgcc
  cp "$src/lua.h" "$src/luaconf.h" "$src/lualib.h" "$src/lauxlib.h" "$src/../etc/lua.hpp" "$deps/include/lua5.1/" 2>/dev/null ||
    cp "$src/lua.h" "$src/luaconf.h" "$src/lualib.h" "$src/lauxlib.h" "$deps/include/lua5.1/"
  cat >"$deps/lib/pkgconfig/lua5.1.pc" <<EOF
prefix=$deps
Name: Lua
Description: Lua 5.1 for Windows, linked through lua51.dll
Version: 5.1.5
Libs: \${prefix}/lib/liblua51.dll.a
Cflags: -I\${prefix}/include/lua5.1
EOF
}

install_packages
enable_sources
build_jsoncpp
build_googletest
build_lua
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVISTREL_WINDOWS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
