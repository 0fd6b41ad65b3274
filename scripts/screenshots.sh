#!/usr/bin/env bash
# Screenshots of the real program under Xvfb, for looking at the skins:
# every shipped skin (the built-in one included), unfolded and compact, idle
# and playing a local test station, the options page, the favorites window,
# a message box, a menu, and the window at x2 scale.
#   scripts/screenshots.sh [--build DIR] [--out DIR] [--display :N] [--only TEXT]
# Defaults: --build build, --out <build>/screenshots, --display :97; --only
# takes just the shots whose name contains TEXT ("ivory", "options").
# Needs Xvfb, xdotool, ImageMagick (import) and ffmpeg; writes one PNG per
# shot into the out folder and prints its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
out=""
display=":97"
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --display) display="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--out DIR] [--display :N] [--only TEXT]" >&2; exit 2 ;;
  esac
done
[ -n "$out" ] || out="$build/screenshots"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
program="$build/app/sorvela-radio-player"
station="$build/tools/teststation/teststation"
"$(dirname "$0")/install-deps.sh" bench
for tool in Xvfb xdotool import ffmpeg; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$program" ] && [ -x "$station" ] || { echo "build the program and the test station first" >&2; exit 1; }

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# A station playing a chord with a title, so the spectrum and the info text
# show what they do while playing.
ffmpeg -loglevel error -f lavfi -i "aevalsrc=0.2*sin(2*PI*220*t)+0.15*sin(2*PI*554*t)+0.1*sin(2*PI*1760*t)+0.05*sin(2*PI*5000*t):s=44100:d=20" \
  -ac 2 -b:a 128k "$tmp/chord.mp3"
"$station" "$tmp/chord.mp3" --metaint 16000 --title "Nightfall Quartet - Garnet Skies (Live at the Harbour)" \
  >"$tmp/station.url" &
pids+=($!)
for _ in $(seq 50); do [ -s "$tmp/station.url" ] && break; sleep 0.1; done
url="$(head -n1 "$tmp/station.url")"

# One run of the program: settings and station list written fresh, the
# window captured once the deferred start-up has applied the skin.
shoot() { # name skin compact(0/1) playing(0/1) action scale
  # action: - (the main window as it is), hover (the mouse on Play),
  # options (its options page),
  # favorites (the favorites window), box (the station information box), menu
  # (the station list's menu), about (the About dialog, opened through the
  # test hook of the single-instance socket); box and menu are taken from
  # the whole screen.
  local name=$1 skin=$2 compact=$3 playing=$4 action=$5 scale=$6
  case "$name" in *"$only"*) ;; *) return 0 ;; esac
  local home="$tmp/run-$name"
  mkdir -p "$home/config/Sorvela Radio Player 3" "$home/app" "$home/runtime"
  chmod 700 "$home/runtime"
  # The skins the build placed beside the program, in this run's own
  # application folder.
  cp -r "$build/app/skins" "$home/app/skins"
  {
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Sorvela Radio Player 3\\Sorvela Radio Player 3]\n'
    printf '"skin"="%s"\n"vis"="%s"\n"auto"="%s"\n"urltoplay"="%s"\n"volume"=dword:00000bb8\n' \
      "$skin" "$compact" "$playing" "$url"
  } >"$home/config/Sorvela Radio Player 3/settings.reg"
  printf 'Garnet Skies FM|%s\r\nHarbour Jazz|http://127.0.0.1:9/jazz\r\nNight Owl Radio|http://127.0.0.1:9/owl\r\nRadio Bloodstream|http://127.0.0.1:9/blood\r\n' \
    "$url" >"$home/app/radio.cfg"
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" SORVELA_APP_DIR="$home/app" \
    XDG_RUNTIME_DIR="$home/runtime" SORVELA_TEST_HOOKS=1 SDL_AUDIODRIVER=dummy QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb \
    "$program" >"$home/log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local window=""
  for _ in $(seq 100); do
    window="$(xdotool search --onlyvisible --name '^Sorvela Radio Player$' 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window for $name; its output:" >&2; cat "$home/log" >&2; exit 1; }
  # The skin comes with the deferred start-up; a playing station needs its
  # buffer filled and its title.
  if [ "$playing" = 1 ]; then sleep 7; else sleep 2; fi
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # Clicks at a point of the main window's layout.
  at() { xdotool mousemove $((X + $1 * scale)) $((Y + $2 * scale)) "${@:3}"; }
  local target="$window"
  case "$action" in
    hover) at 81 94 ;;
    options) at 28 181 click 1 ;;   # the second tab column
    favorites)
      at 178 87 click 1             # "Favorites & history"
      sleep 0.5
      target="$(xdotool search --onlyvisible --name '^Favorites$' | head -n1)" ;;
    box) at 200 30 click 1; target=root ;;        # the info area
    menu) at 150 160 click 3; target=root ;;      # the station list
    about)
      python3 - "$home/runtime" "$program" <<'PY'
import glob, socket, sys
# The guard's socket is the only one in this run's runtime folder.
path = [p for p in glob.glob(sys.argv[1] + "/sorvela-radio-player-*") if not p.endswith(".lock")][0]
s = socket.socket(socket.AF_UNIX)
s.connect(path)
s.sendall(b"about\n")
s.recv(64)
PY
      sleep 0.5
      target="$(xdotool search --onlyvisible --name '^About$' | head -n1)" ;;
  esac
  sleep 0.5
  case "$action" in menu | hover) ;; *) xdotool mousemove 1270 790 ;; esac
  sleep 0.3
  import -window "$target" "$out/$name.png"
  echo "$out/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

slug() { printf '%s' "$1" | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9-'; }

skins=("Garnet II (internal)")
for folder in "$root"/skins/*/; do skins+=("$(basename "$folder")"); done
for skin in "${skins[@]}"; do
  s="$(slug "$skin")"
  shoot "$s-unfolded-idle" "$skin" 0 0 - 1
  shoot "$s-unfolded-playing" "$skin" 0 1 - 1
  shoot "$s-compact-idle" "$skin" 1 0 - 1
  shoot "$s-compact-playing" "$skin" 1 1 - 1
  shoot "$s-hover" "$skin" 0 0 hover 1
  shoot "$s-options" "$skin" 0 0 options 1
  shoot "$s-favorites" "$skin" 0 1 favorites 1
  shoot "$s-box" "$skin" 0 1 box 1
  shoot "$s-menu" "$skin" 0 0 menu 1
  shoot "$s-about" "$skin" 0 0 about 1
  shoot "$s-playing-x2" "$skin" 0 1 - 2
done
