# The real sorvela-radio-player.exe under Wine, end to end, as a user meets
# it. Sourced by scripts/test-windows.sh, which has set up the prefix, the
# display, WINEPATH, $dir, $wine, await() and the pids to clean up.
#
# A portable copy in a scratch folder: it starts, writes radio.cfg beside
# itself, plays the Linux side's Icecast station from the stored
# "urltoplay" with "auto" on (the tone through SDL's disk driver, the title
# in its window, read through the program's test hook), stores the volume
# the mouse wheel sets in the registry, and a second start brings the
# first to the front and exits 0.

program_failed() {
  echo "sorvela-radio-player.exe: $1" >&2
  [ -f "$program_out" ] && tr -d '\r' <"$program_out" | tail -n 20 >&2
  exit 1
}

# The running instance's answer to test hook $2 of the program $1 (a
# Windows path), empty when none.
program_hook() {
  timeout 30 "$wine" "$dir/tools/instance-hook/sorvela-instance-hook.exe" "$1" "$2" 2>/dev/null | tr -d '\r' || true
}

# Waits up to $3 seconds until the status of program $1 matches $2.
await_status() {
  local status=
  for _ in $(seq $(($3 * 2))); do
    status=$(program_hook "$1" status)
    grep -Eq "$2" <<<"$status" && return 0
    sleep 0.5
  done
  echo "last status: ${status:-none}" >&2
  return 1
}

# The Windows name of a Linux path (Wine's drive Z: is the root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

settings_key='HKCU\Sorvela Radio Player 3\Sorvela Radio Player 3'
# A value of the program's settings as `reg query` shows it ("REG_DWORD 0x5").
setting() {
  timeout 60 "$wine" reg.exe query "$settings_key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v key="$1" '$1 == key { print $2, $3 }'
}

run_program_test() {
  local scratch=$dir/wine-program
  rm -rf "$scratch" && mkdir -p "$scratch/portable"
  cp "$dir/app/sorvela-radio-player.exe" "$scratch/portable/"
  cp -r "$dir/app/skins" "$scratch/portable/"
  local exe
  exe=$(windows_path "$scratch/portable/sorvela-radio-player.exe")
  program_out=$scratch/program.out

  local feed_out=$scratch/icecast.out
  "$dir/host/tools/icecast/icecast-fixture-run" --codec mp3 --tone 440 --title-every 2 >"$feed_out" &
  pids+=($!)
  await "$feed_out" '^http' || program_failed "icecast-fixture-run did not start"
  local url
  url=$(head -n 1 "$feed_out")

  # A user's settings from an earlier run: the station to play at start.
  timeout 60 "$wine" reg.exe delete 'HKCU\Sorvela Radio Player 3' /f >/dev/null 2>&1 || true
  timeout 60 "$wine" reg.exe add "$settings_key" /v urltoplay /d "$url" /f >/dev/null 2>&1 ||
    program_failed "the settings could not be prepared"
  timeout 60 "$wine" reg.exe add "$settings_key" /v auto /d 1 /f >/dev/null 2>&1 ||
    program_failed "the settings could not be prepared"

  (cd "$scratch" && SORVELA_TEST_HOOKS=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$(windows_path "$scratch/out.f32")" \
    exec timeout 300 "$wine" "$scratch/portable/sorvela-radio-player.exe" >"$program_out" 2>&1) &
  local first=$!
  pids+=($first)

  await_status "$exe" 'visible=1' 60 || program_failed "did not show its window"
  [ -f "$scratch/portable/radio.cfg" ] || program_failed "wrote no radio.cfg beside itself"
  tr -d '\r' <"$scratch/portable/radio.cfg" | grep -q '|http' || program_failed "radio.cfg holds no station"
  await_status "$exe" 'playing=1 .*info=%20Title%20' 60 || program_failed "did not play the station's title"

  # The tone reached the sound device: 44.1 kHz stereo float samples, the
  # left channel's power near 440 Hz far above that near 1 kHz, in the last
  # second of two written since the title showed.
  local written
  written=$(stat -c %s "$scratch/out.f32")
  for _ in $(seq 60); do
    [ $(($(stat -c %s "$scratch/out.f32") - written)) -ge $((2 * 44100 * 8)) ] && break
    sleep 0.5
  done
  python3 - "$scratch/out.f32" <<'EOF' || program_failed "played no 440 Hz tone"
import array, math, sys
data = open(sys.argv[1], 'rb').read()
samples = array.array('f')
samples.frombytes(data[:len(data) // 8 * 8])
left = samples[0::2][-44100:]
if len(left) < 8820:
    sys.exit("only %d samples" % len(left))
def power(hz):
    w = 2 * math.cos(2 * math.pi * hz / 44100)
    a = b = 0.0
    for x in left:
        a, b = x + w * a - b, a
    return a * a + b * b - w * a * b
tone, other = power(440), power(1000)
print("tone power %.3g, at 1 kHz %.3g" % (tone, other))
sys.exit(0 if tone > 100 * other and tone > 1.0 else 1)
EOF

  # The mouse wheel over the volume bar, as a user turns it.
  local window
  window=$(xdotool search --sync --onlyvisible --name '^Sorvela Radio Player$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || program_failed "its window is not on the display"
  local before
  before=$(setting volume)
  xdotool mousemove --window "$window" 297 95 click 5 click 5
  local after=
  for _ in $(seq 20); do
    after=$(setting volume)
    [ -n "$after" ] && [ "$after" != "$before" ] && break
    sleep 0.5
  done
  [[ "$after" == REG_DWORD* && "$after" != "$before" ]] ||
    program_failed "stored no new volume in the registry (before: '${before}', after: '${after}')"
  echo "sorvela-radio-player.exe: volume ${before:-unset} -> $after in the registry"

  # A second start hands over to the first and ends with status 0.
  local status=0
  (cd "$scratch" && timeout 60 "$wine" "$scratch/portable/sorvela-radio-player.exe" >"$scratch/second.out" 2>&1) ||
    status=$?
  [ "$status" -eq 0 ] || program_failed "a second start ended with status $status"
  await_status "$exe" 'raises=1' 10 || program_failed "the second start did not bring the first to the front"

  [ "$(program_hook "$exe" exit)" = ok ] || program_failed "did not take the exit command"
  for _ in $(seq 60); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.5
  done
  kill -0 "$first" 2>/dev/null && program_failed "did not end on exit"
  wait "$first" || program_failed "ended with status $?"
  # The prefix's settings are the installer test's next: leave none.
  timeout 60 "$wine" reg.exe delete 'HKCU\Sorvela Radio Player 3' /f >/dev/null 2>&1 || true
  echo "sorvela-radio-player.exe: started, played $url with its title, stored its volume, handed a second start over"
}
