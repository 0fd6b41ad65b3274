#!/usr/bin/env bash
# Builds the Windows installer and the portable zip from a MinGW-w64 build
# (scripts/test-windows.sh makes one in build-windows/):
#   scripts/package-windows.sh BUILD_DIR OUT_DIR
# writes OUT_DIR/install.exe (NSIS, data/windows/installer.nsi) and
# OUT_DIR/sorvela-radio-player-VERSION-windows.zip, whose one top folder
# "Sorvela Radio Player VERSION/" holds the same files as an install less
# the installer's marker, so the unpacked copy is portable. Both hold the
# program, sorvela-play.exe, every DLL they and Qt's plugins import that is
# not Windows' own (found with objdump, recursively), Qt's plugins for the
# window (platforms, styles, image formats) under plugins/ with a qt.conf
# that keeps Qt's paths inside the folder, and the shipped skins.
# The staged folder is OUT_DIR/stage. Sign install.exe as README.md says.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
objdump=x86_64-w64-mingw32-objdump

version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$build/windows/build.nsh")
[ -n "$version" ] || { echo "$build/windows/build.nsh names no version: not a Windows build?" >&2; exit 1; }
program=$build/app/sorvela-radio-player.exe
programs=("$program" "$build/tools/player/sorvela-play.exe")
for exe in "${programs[@]}"; do
  [ -f "$exe" ] || { echo "$exe is missing: build it first" >&2; exit 1; }
done

qt=$(readlink -f "$build/libs/qt/prefix")
# Where the DLLs that are not Windows' own come from: Qt's, then MinGW-w64's
# runtime (the C++ library, libgcc, winpthread).
dll_dirs=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll
  imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll)

stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage/plugins"
for exe in "${programs[@]}"; do cp "$exe" "$stage/"; done
for plugin in "${plugins[@]}"; do
  mkdir -p "$stage/plugins/$(dirname "$plugin")"
  cp "$qt/plugins/$plugin" "$stage/plugins/$plugin"
done
cat >"$stage/qt.conf" <<'CONF'
[Paths]
Prefix = .
Plugins = plugins
CONF
cp -r "$src/skins" "$stage/skins"

# The DLLs a PE file imports, by name.
imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r'; }
# The file of a DLL name in dll_dirs (Windows' names ignore case).
find_dll() {
  local dir
  for dir in "${dll_dirs[@]}"; do
    find "$dir" -maxdepth 1 -type f -iname "$1" -print -quit | grep . && return 0
  done
  return 1
}
queue=("${programs[@]}")
for plugin in "${plugins[@]}"; do queue+=("$stage/plugins/$plugin"); done
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  pe=${queue[0]}
  queue=("${queue[@]:1}")
  while IFS= read -r name; do
    key=${name,,}
    [ -z "${seen[$key]:-}" ] || continue
    seen[$key]=1
    if file=$(find_dll "$name"); then
      cp "$file" "$stage/"
      queue+=("$stage/$(basename "$file")")
    elif [[ $key == lib* || $key == qt* || $key == zlib* ]]; then
      echo "$pe imports $name, which is in none of ${dll_dirs[*]}" >&2
      exit 1
    fi
    # Anything else is Windows' own (KERNEL32.dll, api-ms-win-*.dll ...).
  done < <(imports "$pe")
done

# The build's debugging information stays in the build (the DLLs of
# MinGW-w64 and Qt carry theirs too), and so do the symbols no loader reads.
find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# The installer's file list, and its uninstaller's: exactly these files and
# folders, deepest first.
win() { printf '%s' "${1//\//\\}"; }
files_nsh=$out/files.nsh
unfiles_nsh=$out/unfiles.nsh
: >"$files_nsh"
: >"$unfiles_nsh"
(cd "$stage" && find . -type d | sort) | while IFS= read -r dir; do
  rel=${dir#.}
  rel=${rel#/}
  printf 'SetOutPath "$INSTDIR%s"\n' "$(win "${rel:+/$rel}")" >>"$files_nsh"
  (cd "$stage/$dir" && find . -maxdepth 1 -type f | sort) | while IFS= read -r f; do
    f=${f#./}
    printf 'File "%s"\n' "$stage/${rel:+$rel/}$f" >>"$files_nsh"
    printf 'Delete "$INSTDIR\\%s"\n' "$(win "${rel:+$rel/}$f")" >>"$unfiles_nsh"
  done
done
(cd "$stage" && find . -mindepth 1 -type d | sort -r) | while IFS= read -r dir; do
  printf 'RMDir "$INSTDIR\\%s"\n' "$(win "${dir#./}")" >>"$unfiles_nsh"
done

rm -f "$out/install.exe"
makensis -V2 -NOCD \
  -DBUILD_NSH="$build/windows/build.nsh" -DPROGRAM="$(basename "$program")" \
  -DFILES_NSH="$files_nsh" -DUNFILES_NSH="$unfiles_nsh" -DOUTFILE="$out/install.exe" \
  "$src/data/windows/installer.nsi"

top="Sorvela Radio Player $version"
zip=$out/sorvela-radio-player-$version-windows.zip
rm -rf "$out/zip" "$zip"
mkdir -p "$out/zip"
cp -r "$stage" "$out/zip/$top"
(cd "$out/zip" && zip -q -r -X "$zip" "$top")
rm -rf "$out/zip"
echo "$out/install.exe"
echo "$zip"
