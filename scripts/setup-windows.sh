#!/usr/bin/env bash
# Sets up the Windows cross build on Debian 12 from Debian's packages only, then configures and
# builds the DLL and every test suite: the 64-bit one into build-windows/, or with
# HL7XML_WINDOWS_ARCH=i686 the 32-bit one into build-windows-i686/ (either way
# $HL7XML_WINDOWS_BUILD_DIR when set). Extra arguments go to the CMake configure step. TinyXML,
# Boost.Regex, SQLite (for the outbox and the store) and OpenSSL (for TLS) are built from
# Debian's source packages into .deps/ (.deps/i686/ for 32-bit), fetched with private apt lists
# so the system's apt setup stays untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/apt-sources.sh

root="$PWD"
deps="$root/.deps"
arch="${HL7XML_WINDOWS_ARCH:-x86_64}"
case "$arch" in
  x86_64) libs="$deps" default_build=build-windows
          arch_packages=(g++-mingw-w64-x86-64-posix wine64) ;;
  # wine32 is an i386 package: dpkg takes that architecture first.
  i686) libs="$deps/i686" default_build=build-windows-i686
        arch_packages=(g++-mingw-w64-i686-posix wine32:i386) ;;
  *) echo "HL7XML_WINDOWS_ARCH is x86_64 or i686, not $arch" >&2; exit 2 ;;
esac
target="$arch-w64-mingw32"
cxx="$target-g++-posix"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# One line per stage on standard error, so that no stage sits silent.
stage() { echo "== setup-windows: $*" >&2; }

install_missing_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# apt-get on lists of its own: deb-src entries for the mirrors the machine already uses.
private_apt() {
  apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$deps/apt/sources.list.d" \
    -o Dir::State::Lists="$deps/apt/lists" -o Dir::Cache="$deps/apt/cache" \
    -o APT::Sandbox::User=root "$@"
}

# The private lists' deb-src entries: one for each deb entry of every file apt reads.
write_source_entries() {
  local file parts="$deps/apt/sources.list.d"
  : >"$parts/src.list"
  : >"$parts/src.sources"
  while read -r file; do
    case "$file" in
      *.sources) { sed -E 's/^Types:.*/Types: deb-src/I' "$file"; echo; } >>"$parts/src.sources" ;;
      *) sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$file" >>"$parts/src.list" ;;
    esac
  done < <(apt_source_files)
}

update_private_apt_lists() {
  [ -f "$deps/apt/lists.done" ] && return 0
  rm -rf "$deps/apt/sources.list.d"
  mkdir -p "$deps/apt/sources.list.d" "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial"
  write_source_entries
  private_apt update -qq
  touch "$deps/apt/lists.done"
}

# compile_archive ARCHIVE FLAGS... -- SOURCES...: the sources (in the current folder) compiled
# by the cross compiler into one static archive.
compile_archive() {
  local archive="$1" flags=() objects="$1.objects"
  shift
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done
  shift
  rm -rf "$objects" "$archive"
  mkdir -p "$objects"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} "$cxx" "${flags[@]}" -c {} -o "$objects/{}.o"
  "$target-ar" rcs "$archive" "$objects"/*.o
  rm -r "$objects"
}

# fresh_source_dir NAME: an empty folder for one source package's files.
fresh_source_dir() {
  rm -rf "$libs/src/$1"
  mkdir -p "$libs/src/$1"
  echo "$libs/src/$1"
}

# TinyXML 2.6.2 with Debian's patches, built as Debian builds it (TIXML_USE_STL, no tinystr).
build_tinyxml() {
  local prefix="$libs/tinyxml" work source
  [ -f "$prefix/lib/libtinyxml.a" ] && return 0
  work="$(fresh_source_dir tinyxml)"
  (cd "$work" && private_apt source tinyxml)
  source="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'tinyxml-*')"
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$source/tinyxml.h" "$prefix/include/"
  (cd "$source" && compile_archive "$prefix/lib/libtinyxml.a" -O2 -DTIXML_USE_STL -- \
    tinyxml.cpp tinyxmlparser.cpp tinyxmlerror.cpp)
}

# Boost.Regex's compiled part from the source package of the installed Boost headers (only
# libs/regex/src is unpacked); the private include folder holds only a link to those headers.
build_boost_regex() {
  local prefix="$libs/boost" version work source
  [ -f "$prefix/lib/libboost_regex.a" ] && return 0
  work="$(fresh_source_dir boost)"
  version="$(dpkg-query -W -f='${source:Version}' libboost1.74-dev)"
  (cd "$work" && private_apt source --download-only "boost1.74=$version")
  tar -xJf "$work"/boost1.74_*.orig.tar.xz -C "$work" --wildcards '*/libs/regex/src/*'
  source="$(find "$work" -type d -path '*/libs/regex/src')"
  mkdir -p "$prefix/include" "$prefix/lib"
  ln -sfn /usr/include/boost "$prefix/include/boost"
  (cd "$source" && compile_archive "$prefix/lib/libboost_regex.a" -O2 -DNDEBUG -std=c++17 \
    -Wno-deprecated-declarations -I"$prefix/include" -- ./*.cpp)
}

# SQLite for the link's outbox and the message store: the single-file source made from Debian's
# source package by its own configure and Tcl script on the host, then compiled as C.
build_sqlite() {
  local prefix="$libs/sqlite" work source
  [ -f "$prefix/lib/libsqlite3.a" ] && return 0
  work="$(fresh_source_dir sqlite3)"
  (cd "$work" && private_apt source sqlite3)
  source="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*')"
  mkdir -p "$work/single" "$prefix/include" "$prefix/lib"
  (cd "$work/single" && "$source/configure" --disable-tcl >configure.log && make sqlite3.c >make.log)
  cp "$work/single/sqlite3.h" "$prefix/include/"
  "$target-gcc-posix" -O2 -DSQLITE_OMIT_LOAD_EXTENSION -c "$work/single/sqlite3.c" \
    -o "$work/sqlite3.o"
  "$target-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
}

# OpenSSL for the link's TLS: libssl and libcrypto as static archives from Debian's source
# package, configured down to what TLS 1.2 and 1.3 need: the libraries alone, without engines,
# legacy ciphers or assembler code.
build_openssl() {
  local prefix="$libs/openssl" work source platform
  [ -f "$prefix/lib/libssl.a" ] && return 0
  work="$(fresh_source_dir openssl)"
  (cd "$work" && private_apt source openssl >source.log)
  source="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*')"
  case "$arch" in x86_64) platform=mingw64 ;; i686) platform=mingw ;; esac
  (cd "$source" &&
   ./Configure "$platform" --cross-compile-prefix="$target-" --prefix="$prefix" --libdir=lib \
     no-shared no-module no-dso no-tests no-engine no-asm no-legacy \
     no-ssl3 no-dtls no-srp no-comp no-cms no-ts no-ocsp no-ct no-autoload-config no-ui-console \
     no-idea no-seed no-camellia no-aria no-bf no-cast no-rc2 no-rc4 no-rc5 no-md4 no-mdc2 \
     no-whirlpool no-sm2 no-sm3 no-sm4 no-siphash no-scrypt no-gost no-des \
     >"$work/configure.log" &&
   make -j"$jobs" build_libs >"$work/make.log" 2>&1 &&
   make install_dev >"$work/install.log")
}

# CLI11 and nlohmann-json for the command-line tool: header-only, so their Debian headers are
# copied into .deps/ and the cross build never sees the rest of /usr/include.
copy_header_only_libraries() {
  local prefix
  for prefix in cli11:/usr/include/CLI nlohmann:/usr/include/nlohmann; do
    mkdir -p "$deps/${prefix%%:*}/include"
    cp -a "${prefix#*:}" "$deps/${prefix%%:*}/include/"
  done
}

if [ "$arch" = i686 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
fi
stage "Debian packages (only those missing)"
install_missing_packages cmake make "${arch_packages[@]}" libboost1.74-dev googletest \
  dpkg-dev xz-utils libcli11-dev nlohmann-json3-dev tcl perl openssl
stage "source package lists in .deps/apt"
update_private_apt_lists
stage "TinyXML for Windows in ${libs#"$root/"}/tinyxml"
build_tinyxml
stage "Boost.Regex for Windows in ${libs#"$root/"}/boost (the first time takes a few minutes)"
build_boost_regex
stage "SQLite for Windows in ${libs#"$root/"}/sqlite"
build_sqlite
stage "OpenSSL for Windows in ${libs#"$root/"}/openssl (the first time takes a minute or two)"
build_openssl
copy_header_only_libraries

build="${HL7XML_WINDOWS_BUILD_DIR:-$default_build}"
# The Linux build's tool, when there, is the peer the Windows clients' TLS test talks to.
linux_tool="$root/${HL7XML_BUILD_DIR:-build}/cli/hl7xml"
linux_peer=()
[ ! -x "$linux_tool" ] || linux_peer=(-DHL7XML_LINUX_TOOL="$linux_tool")
stage "configuring and building into $build/"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64-$arch.cmake" \
  -DHL7XML_TINYXML_ROOT="$libs/tinyxml" -DHL7XML_BOOST_ROOT="$libs/boost" \
  -DHL7XML_GOOGLETEST_SOURCE_DIR=/usr/src/googletest \
  -DHL7XML_CLI11_INCLUDE_DIR="$deps/cli11/include" -DHL7XML_NLOHMANN_INCLUDE_DIR="$deps/nlohmann/include" \
  -DSQLite3_INCLUDE_DIR="$libs/sqlite/include" -DSQLite3_LIBRARY="$libs/sqlite/lib/libsqlite3.a" \
  -DOPENSSL_INCLUDE_DIR="$libs/openssl/include" -DSSL_EAY="$libs/openssl/lib/libssl.a" \
  -DLIB_EAY="$libs/openssl/lib/libcrypto.a" "${linux_peer[@]}" "$@"
cmake --build "$build" -j"$jobs"
