#!/usr/bin/env bash
# The Windows installer and the portable zip under Wine, run by
# scripts/test-windows.sh in its private prefix (WINEPREFIX and DISPLAY set):
#   scripts/test-windows-installer.sh BUILD_DIR
# packages BUILD_DIR with scripts/package-windows.sh into BUILD_DIR/package,
# then for each scope (per machine, as Wine's user is an administrator, and
# per user with /CurrentUser): `install.exe /S` puts exactly the staged files,
# the marker and the uninstaller in the scope's folder, a Start-menu entry
# and an Add/Remove Programs entry; the installed program starts without
# the build's DLL folders on the path, shows its window and keeps its files
# in %APPDATA%; `uninstall.exe /S` takes all of that
# away and leaves the user's radio.cfg, fav.txt, history.txt in %APPDATA%
# and a value under HKCU\Sorvela Radio Player 3 as they were. The zip
# unpacks to one portable folder that starts too and keeps its files beside
# itself. Every wait is bounded.
# The user's folder and that value are this prefix's own: the test removes
# them before and after.
set -Eeuo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
[ -n "${WINEPREFIX:-}" ] || { echo "$0: run by scripts/test-windows.sh, in its Wine prefix" >&2; exit 2; }
build=$(cd "$1" && pwd)
out=$build/package
wine=/usr/lib/wine/wine64
product="Sorvela Radio Player 3"
uninstall_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
settings_key="HKCU\\$product\\$product"

fail() { echo "installer test: $*" >&2; exit 1; }
# A command that fails outside a check names itself.
trap 'echo "installer test: line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR
step() { echo "installer test: $*"; }

./scripts/package-windows.sh "$build" "$out" >/dev/null
stage=$out/stage
version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$build/windows/build.nsh")
version4=$(sed -n 's/^!define VERSION4 "\(.*\)"$/\1/p' "$build/windows/build.nsh")
program=sorvela-radio-player.exe

# A Windows environment variable of the prefix, and the Linux path of a
# Windows one.
winenv() { timeout 60 "$wine" cmd.exe /c echo "%$1%" | tr -d '\r\n'; }
unixpath() { timeout 60 "$wine" winepath.exe -u "$1" | tr -d '\r\n'; }
reg() { timeout 60 "$wine" reg.exe "$@" 2>/dev/null | tr -d '\r'; }

# The value of a string of a PE file's version resource.
version_string() {
  wrestool -x --raw -t 16 "$1" | strings -el | awk -v key="$2" 'found { print; exit } $0 == key { found = 1 }'
}
check_version() {
  local exe=$1
  [ "$(version_string "$exe" ProductVersion)" = "$version4" ] || fail "$exe: ProductVersion is not $version4"
  [ "$(version_string "$exe" FileVersion)" = "$version4" ] || fail "$exe: FileVersion is not $version4"
  [ "$(version_string "$exe" ProductName)" = "$product" ] || fail "$exe: ProductName is not $product"
}

# That the copy of the program in folder $1 starts with only its own DLLs
# and plugins (the build's folders are off the path), shows its window and
# keeps its user's files in folder $2: the test hook tells when the window
# shows and ends the program.
check_program_starts() {
  local exe=$1/$program files=$2 status=
  local hook=$build/tools/instance-hook/sorvela-instance-hook.exe
  local windows_exe=
  for _ in 1 2 3; do
    windows_exe=$(timeout 60 "$wine" winepath.exe -w "$exe" 2>/dev/null | tr -d '\r\n') && [ -n "$windows_exe" ] && break
  done
  [ -n "$windows_exe" ] || fail "winepath gave no Windows name for $exe"
  (WINEPATH= SORVELA_TEST_HOOKS=1 SDL_AUDIODRIVER=dummy exec timeout 120 "$wine" "$exe" >"$out/program.out" 2>&1) &
  local run=$!
  for _ in $(seq 60); do
    status=$(timeout 30 "$wine" "$hook" "$windows_exe" status 2>/dev/null | tr -d '\r' || true)
    grep -q 'visible=1' <<<"$status" && break
    sleep 1
  done
  grep -q 'visible=1' <<<"$status" || { kill "$run" 2>/dev/null; fail "$exe showed no window: $(cat "$out/program.out")"; }
  [ -f "$files/radio.cfg" ] || { kill "$run" 2>/dev/null; fail "$exe did not keep radio.cfg in $files"; }
  [ "$(timeout 30 "$wine" "$hook" "$windows_exe" exit 2>/dev/null | tr -d '\r')" = ok ] ||
    { kill "$run" 2>/dev/null; fail "$exe did not take the exit command"; }
  wait "$run" || fail "$exe ended with status $?"
}

# That folder $1 holds exactly the staged files, plus the names in $2.
check_tree() {
  local differences extra
  differences=$(diff -r "$stage" "$1" || true)
  extra=$(sed -n "s|^Only in $1: ||p" <<<"$differences" | sort | tr '\n' ' ')
  [ "$extra" = "$2" ] || fail "$1 holds extra '$extra', not '$2'"
  differences=$(grep -v "^Only in $1: " <<<"$differences" || true)
  [ -z "$differences" ] || fail "$1 differs from the staged files: $differences"
}

appdata=$(unixpath "$(winenv APPDATA)")
[ -n "$appdata" ] && [ -d "$appdata" ] || fail "no %APPDATA% in the prefix"
userfiles=$appdata/$product
clean_user() {
  rm -rf "$userfiles"
  reg delete "$settings_key" /v installer-test /f >/dev/null || true
}
clean_user
trap clean_user EXIT

check_version "$stage/$program"
check_version "$out/install.exe"
step "install.exe and $program carry version $version4"

for scope in machine user; do
  case $scope in
    machine) flags=(/S); root=HKLM; folder=$(winenv ProgramFiles); menu=$(winenv ProgramData) ;;
    user) flags=(/S /CurrentUser); root=HKCU; folder=$(winenv LOCALAPPDATA)\\Programs; menu=$(winenv APPDATA) ;;
  esac
  installed=$(unixpath "$folder\\$product")
  shortcut=$(unixpath "$menu\\Microsoft\\Windows\\Start Menu\\Programs")/$product.lnk
  # What an earlier, interrupted run left.
  rm -rf "$installed" "$shortcut"
  reg delete "$root\\$uninstall_key" /f >/dev/null || true

  timeout 180 "$wine" "$out/install.exe" "${flags[@]}" || fail "install.exe ${flags[*]} failed"
  [ -d "$installed" ] || fail "install.exe ${flags[*]} did not install into $installed"
  check_tree "$installed" "installed.txt uninstall.exe "
  grep -q "APPDATA" "$installed/installed.txt" || fail "the marker does not say what it is for"
  [ -f "$shortcut" ] || fail "no Start-menu entry $shortcut"
  strings -el "$shortcut" | grep -qF "$folder\\$product\\$program" || fail "$shortcut does not start $program"
  entry=$(reg query "$root\\$uninstall_key")
  for value in "DisplayVersion    REG_SZ    $version" "InstallLocation    REG_SZ    $folder\\$product" \
    "UninstallString    REG_SZ    \"$folder\\$product\\uninstall.exe\""; do
    grep -qF "$value" <<<"$entry" || fail "the Add/Remove Programs entry lacks '$value': $entry"
  done
  check_program_starts "$installed" "$userfiles"
  [ ! -e "$installed/radio.cfg" ] || fail "the installed program wrote radio.cfg beside itself"
  clean_user
  step "$scope: installed into $folder\\$product with its Start-menu and Add/Remove Programs entries; it starts"

  # The user's files and settings, which the uninstaller must leave.
  mkdir -p "$userfiles"
  for f in radio.cfg fav.txt history.txt; do printf 'the user'\''s %s\r\n' "$f" >"$userfiles/$f"; done
  reg add "$settings_key" /v installer-test /t REG_DWORD /d 42 /f >/dev/null || fail "reg add failed"
  # The uninstaller copies itself away and returns at once: wait for the
  # folder and the shortcut to go.
  timeout 120 "$wine" "$installed/uninstall.exe" /S || fail "uninstall.exe /S failed"
  for _ in $(seq 300); do [ -e "$installed" ] || [ -e "$shortcut" ] || break; sleep 0.2; done
  [ ! -e "$installed" ] || fail "the uninstaller left $installed: $(ls -A "$installed")"
  [ ! -e "$shortcut" ] || fail "the uninstaller left $shortcut"
  ! reg query "$root\\$uninstall_key" >/dev/null || fail "the uninstaller left the Add/Remove Programs entry"
  for f in radio.cfg fav.txt history.txt; do
    [ "$(cat "$userfiles/$f" 2>/dev/null)" = "the user's $f"$'\r' ] || fail "the uninstaller did not leave $f"
  done
  reg query "$settings_key" /v installer-test | grep -q "REG_DWORD    0x2a" || fail "the uninstaller took the settings"
  step "$scope: the uninstaller took the program, its menu and its entry, and left the user's files and settings"
  clean_user
done

# The zip: one top folder, the same files without the marker: portable.
zip=$out/sorvela-radio-player-$version-windows.zip
unpacked=$out/unzipped
rm -rf "$unpacked" && mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
[ "$(ls -A "$unpacked")" = "Sorvela Radio Player $version" ] || fail "the zip's top is '$(ls -A "$unpacked")'"
check_tree "$unpacked/Sorvela Radio Player $version" ""
check_program_starts "$unpacked/Sorvela Radio Player $version" "$unpacked/Sorvela Radio Player $version"
[ ! -e "$userfiles" ] || fail "the portable copy wrote into $userfiles"
rm -rf "$unpacked"
step "the zip unpacks to one portable folder whose program starts"
