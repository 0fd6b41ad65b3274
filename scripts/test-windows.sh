#!/usr/bin/env bash
# Cross-builds the settings store, the text helpers (Qt Core), the user
# files (files/, stations/, songlists/), the engine, the update check
# (update/: the HTTPS download, its signature check and the installer's
# start), the single-instance guard, the window with their tests, the test
# station and sorvela-play with MinGW-w64 into
# build-windows/, against the libraries scripts/build-libs-windows.sh keeps
# in the user's cache (Qt included), and
# runs them under Wine in a private Wine prefix, on a private Xvfb display
# (a Wine process without one can spin after its program ended), each run
# bounded. The engine's tests reach Icecast and ffmpeg on the Linux side
# through wine-test-host (built here for Linux, in build-windows/host/).
# Then sorvela-play.exe and the real program play a station end to end
# (scripts/test-windows-program.sh); last, install.exe and the portable zip
# are made and tested there (scripts/package-windows.sh,
# scripts/test-windows-installer.sh).
#   scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh windows

dir=$PWD/build-windows
jobs=${SORVELA_JOBS:-$(nproc)}
./scripts/build-libs-windows.sh "$dir/libs" --qt

# The Linux side: wine-test-host and the Icecast fixture it runs.
cmake -S . -B "$dir/host" -G Ninja -DSORVELA_BENCHMARKS=OFF -DSORVELA_WERROR=${SORVELA_WERROR:-OFF} >/dev/null
cmake --build "$dir/host" -j "$jobs" --target wine-test-host

export PKG_CONFIG_LIBDIR=$dir/libs/ffmpeg/prefix/lib/pkgconfig  # no host .pc files
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DSORVELA_LIBS_PREFIX="$dir/libs" -DSORVELA_BENCHMARKS=OFF -DSORVELA_WERROR=${SORVELA_WERROR:-OFF} >/dev/null
cmake --build "$dir" -j "$jobs"

# No debugger on a crash: the test fails at once instead of waiting.
export WINEPREFIX=$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
# Qt is shared, and it links MinGW-w64's C++ runtime DLLs.
qt_bin=$(readlink -f "$dir/libs/qt/prefix/bin")
export WINEPATH="Z:$qt_bin;Z:/usr/lib/gcc/x86_64-w64-mingw32/12-posix;Z:/usr/x86_64-w64-mingw32/lib"
wine=/usr/lib/wine/wine64
pids=()
cleanup() {
  # The prefix's Wine server outlives the tests; end it with them.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Waits up to 20 s until file $1 has a line matching $2.
await() {
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

display_file=$dir/xvfb.display
rm -f "$display_file"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" >/dev/null 2>&1 &
pids+=($!)
await "$display_file" '^[0-9]' || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$display_file")

host_out=$dir/host/wine-test-host.out
"$dir/host/tools/icecast/wine-test-host" >"$host_out" &
pids+=($!)
await "$host_out" '^port ' || true
SORVELA_TEST_HOST_PORT=$(awk '/^port / { print $2 }' "$host_out")
[ -n "$SORVELA_TEST_HOST_PORT" ] || { echo "wine-test-host did not start" >&2; exit 1; }
export SORVELA_TEST_HOST_PORT

# The prefix is made once, outside the tests' time limits.
timeout 300 "$wine" wineboot.exe --init >/dev/null 2>&1 || { echo "the Wine prefix could not be made" >&2; exit 1; }
# Wine maps COM1 to the machine's first serial port; the device-name tests
# get a named pipe of their own there instead, which nothing writes: an
# open that reached it would fail or block, never touch a real device.
# The port override keeps Wine's mount manager from mapping it back.
rm -rf "$dir/wine-scratch" && mkdir -p "$dir/wine-scratch" && mkfifo "$dir/wine-scratch/com1"
timeout 60 "$wine" reg.exe add 'HKLM\Software\Wine\Ports' /v COM1 /d "$dir/wine-scratch/com1" /f >/dev/null 2>&1 ||
  { echo "COM1 could not be pointed at the test pipe" >&2; exit 1; }
ln -sfn "$dir/wine-scratch/com1" "$WINEPREFIX/dosdevices/com1"
[ "$(readlink "$WINEPREFIX/dosdevices/com1")" = "$dir/wine-scratch/com1" ] ||
  { echo "COM1 is not the test pipe" >&2; exit 1; }
timeout 1800 ctest --test-dir "$dir" --output-on-failure

# A thread's end frees what the thread had, and nothing else. Wine's heap
# checks name each stray free, which without them may break the heap only
# later (the window's opening worker did, after a failed open).
heap_out=$dir/heap-checks.out
WINEDEBUG=-all,warn+heap SDL_AUDIODRIVER=dummy timeout 120 "$wine" "$dir/playback/engine/tests/engine_tests.exe" \
  --gtest_filter=EngineApi.ThreadsEndingAfterAFailedOpen >"$heap_out" 2>&1 ||
  { cat "$heap_out"; echo "engine_tests.exe failed under Wine's heap checks" >&2; exit 1; }
if grep -q ':heap:' "$heap_out"; then
  grep ':heap:' "$heap_out" | head -n 5
  echo "a thread's end freed memory that was no block of the heap" >&2
  exit 1
fi

# sorvela-play.exe plays a live mount of the Linux side's Icecast to the
# end of a bounded run: it connects, buffers, plays, shows the title.
feed_out=$dir/host/icecast-fixture-run.out
cmake --build "$dir/host" -j "$jobs" --target icecast-fixture-run
"$dir/host/tools/icecast/icecast-fixture-run" --codec mp3 --title-every 1 >"$feed_out" &
pids+=($!)
await "$feed_out" '^http' || true
url=$(head -n 1 "$feed_out")
[ -n "$url" ] || { echo "icecast-fixture-run did not start" >&2; exit 1; }
play_out=$dir/sorvela-play.out
SDL_AUDIODRIVER=dummy timeout 60 "$wine" "$dir/tools/player/sorvela-play.exe" --seconds 4 "$url" >"$play_out" 2>&1 ||
  { cat "$play_out"; echo "sorvela-play.exe failed" >&2; exit 1; }
for line in connecting "header: icy-name:Sorvela Test Tone" playing "title: StreamTitle='Title " stopped; do
  tr -d '\r' <"$play_out" | grep -q "^$line" ||
    { cat "$play_out"; echo "sorvela-play.exe did not print '$line'" >&2; exit 1; }
done
echo "sorvela-play.exe: played $url under Wine"

# The real program, end to end.
# shellcheck source=scripts/test-windows-program.sh
. scripts/test-windows-program.sh
run_program_test

# The installer and the portable zip: install, start, uninstall, in both scopes.
./scripts/test-windows-installer.sh "$dir"
