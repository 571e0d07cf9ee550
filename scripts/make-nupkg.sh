#!/usr/bin/env bash
# Makes the NuGet package of the .NET binding from the two Windows builds (setup-windows.sh, for
# x86_64 and for i686): hl7xml.<version>.nupkg in build-windows/packages/. A .nupkg is a zip
# with the package's manifest (.nuspec) at its root: the C# file goes in as a content file that
# the host compiles, each DLL with its dictionaries under runtimes/win-x64 and runtimes/win-x86.
# Usage: scripts/make-nupkg.sh [WIN64_BUILD [WIN32_BUILD]]
set -euo pipefail
cd "$(dirname "$0")/.."
win64="${1:-build-windows}"
win32="${2:-build-windows-i686}"
version="$(sed -n 's/^#define HL7XML_VERSION_STRING "\(.*\)"$/\1/p' include/hl7xml_c.h)"
for build in "$win64" "$win32"; do
  [ -f "$build/bin/hl7xml.dll" ] || { echo "$build/bin/hl7xml.dll: build it first (scripts/setup-windows.sh)" >&2; exit 2; }
done
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
sed "s/@VERSION@/$version/" bindings/dotnet/package_manifest.xml.in >"$stage/hl7xml.nuspec"
cp bindings/dotnet/content_types.xml "$stage/[Content_Types].xml"
cp LICENSE "$stage/LICENSE"
mkdir -p "$stage/contentFiles/cs/any"
cp bindings/dotnet/Hl7Xml.cs "$stage/contentFiles/cs/any/"
for pair in "win-x64:$win64" "win-x86:$win32"; do
  native="$stage/runtimes/${pair%%:*}/native"
  mkdir -p "$native"
  build="${pair#*:}"
  cp "$build/bin/hl7xml.dll" "$build"/bin/hl7v2xml*.dat "$build"/bin/hl7v2xml*.names data/NOTICE "$native/"
done
mkdir -p "$win64/packages"
package="$PWD/$win64/packages/hl7xml.$version.nupkg"
rm -f "$package"
(cd "$stage" && cmake -E tar cf "$package" --format=zip -- *)
echo "$package"
