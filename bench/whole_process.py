#!/usr/bin/env python3
"""Whole-process comparison of the built player with other players.

One local Icecast station (128 kbit/s MP3 tone), one private PulseAudio
daemon with a null sink, one Xvfb display. Each program plays the station
for SECONDS from its own start; measured from /proc and from the sink's
monitor:

  cpu s       user+system CPU of the whole process over the play window
  RSS MB      peak resident set (VmHWM) during the window; at its end also
              PSS MB (shared pages split among their users) and anon MB
              (the process's own pages, RssAnon)
  first s     start of the process until the monitor hears the tone
  gaps        silent stretches over 50 ms on the monitor after the first audio
  server s    CPU the sound server spent during the window
  wake-ups/s  per thread, voluntary + involuntary context switches between
              10 s into the window and its end

For the built player also, over 15 title changes per run, pooled medians:
  title s     from the server taking a new title (the Icecast admin API's
              answer) until the window's info text shows it, read through
              the player's test hook
  own ms      from the title's metadata block reaching the player's socket
              until the window shows it: the player's own share. The player
              listens through a loopback relay of the script's, which passes
              every byte on at once and notes when the block passes.
  ref s       when the same title reached a bare ICY listener of the
              script's own on the same stream
Icecast sends a title only at each connection's next metadata point (every
16000 bytes, a second at 128 kbit/s), so title s is mostly where in that
second the change fell; the changes come at random gaps, so that every
point is sampled alike.

Then, per program that has a stopped state: CPU in % of a core and the
sound-server clients it keeps, over STOP_SECONDS while stopped, both right
after start-up and after playing and pressing Stop.

  bench/whole_process.py [--seconds 60] [--runs 1] [--display 29]
                         [--build build] [--only ours,ffplay,cvlc]

Needs: sorvela-radio-player and icecast-fixture-run built in --build,
Xvfb, pulseaudio, parec and pactl (pulseaudio-utils), xdotool; ffplay and
cvlc are compared when installed. cvlc refuses to run as root, so as root
it runs as the user "nobody".
"""

import argparse
import array
import hashlib
import socket
import urllib.parse
import json
import os
import shutil
import signal
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RATE = 8000  # the monitor is read at a low rate: only on/off is needed
SILENCE = 300  # s16 magnitude; the fixture's tone is far above, dither far below
CLK_TCK = os.sysconf("SC_CLK_TCK")


def die(text):
    print(text, file=sys.stderr)
    sys.exit(1)


# --- /proc readings -------------------------------------------------------


def proc_cpu_seconds(pid):
    """User+system CPU of the whole process, dead threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_run_ns(pid):
    """{tid: CPU time in ns} of the live threads (schedstat: finer than ticks)."""
    times = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                times[tid] = int(f.read().split()[0])
        except OSError:
            pass
    return times


def run_ns_between(before, after):
    """CPU spent between two proc_run_ns readings by the threads alive at
    the second (a thread that ended in between, such as an idle pool
    thread, takes its share with it: a little too low, never negative)."""
    return sum(ns - before.get(tid, 0) for tid, ns in after.items())


def status_field(path, name):
    with open(path) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def thread_switches(pid):
    """{tid: (name, voluntary + involuntary switches)} of the live threads."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(base + "/comm") as f:
                name = f.read().strip()
            n = status_field(base + "/status", "voluntary_ctxt_switches") + status_field(
                base + "/status", "nonvoluntary_ctxt_switches"
            )
        except OSError:
            continue
        out[tid] = (name, n)
    return out


def wakeups_per_thread(before, after, seconds, main_tid):
    """Per thread name (the main thread as "main"): wake-ups per second."""
    rates = {}
    for tid, (name, n) in after.items():
        if tid not in before:
            continue
        label = "main" if tid == main_tid else name
        rates.setdefault(label, []).append((n - before[tid][1]) / seconds)
    # Threads sharing a name are listed as one, summed.
    return {k: round(sum(v), 1) for k, v in sorted(rates.items())}


# --- the sink's monitor ---------------------------------------------------


class Monitor:
    """Reads the null sink's monitor; notes when sound starts and its gaps."""

    def __init__(self, env, source):
        self.proc = subprocess.Popen(
            ["parec", "-d", source, "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=10"],
            stdout=subprocess.PIPE, env=env)
        self.first = None  # monotonic time of the first loud sample
        self.gaps = 0  # silent stretches > 50 ms after the first sound
        self.flowing = threading.Event()
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        quiet = 0
        while not self.stop:
            chunk = self.proc.stdout.read(80)  # 10 ms
            if not chunk:
                return
            self.flowing.set()
            now = time.monotonic()
            samples = array.array("h", chunk[: len(chunk) // 2 * 2])
            for s in samples:
                if abs(s) > SILENCE:
                    if self.first is None:
                        self.first = now
                    elif quiet > RATE // 20:
                        self.gaps += 1
                    quiet = 0
                else:
                    quiet += 1

    def close(self):
        self.stop = True
        self.proc.terminate()
        self.proc.wait()


# --- the setting ----------------------------------------------------------


class World:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="sorvela-bench-")
        self.children = []
        self.env = dict(os.environ)

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, **kw)
        self.children.append(p)
        return p

    def start(self):
        a = self.args
        display = f":{a.display}"
        if os.path.exists(f"/tmp/.X{a.display}-lock"):
            die(f"display {display} is taken")
        self.spawn(["Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{a.display}"):
                break
            time.sleep(0.1)
        else:
            die("Xvfb did not start")

        # A sound server of our own: nothing else plays into its sink, and
        # its CPU is ours to read. Open to every local user (cvlc as nobody).
        os.chmod(self.work, 0o755)
        run = os.path.join(self.work, "pulse")
        os.mkdir(run, 0o700)
        sock = os.path.join(self.work, "pulse.sock")
        script = os.path.join(self.work, "bench.pa")
        with open(script, "w") as f:
            f.write(f"load-module module-native-protocol-unix socket={sock} auth-anonymous=1\n"
                    "load-module module-null-sink sink_name=bench rate=44100 channels=2\n"
                    "set-default-sink bench\n")
        pa_env = dict(os.environ, HOME=run, XDG_RUNTIME_DIR=run, PULSE_RUNTIME_PATH=run)
        pa_env.pop("DISPLAY", None)
        self.pulse = self.spawn(["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no",
                                 "--exit-idle-time=-1", "--log-level=error", "-F", script],
                                env=pa_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(sock):
                break
            time.sleep(0.1)
        else:
            die("pulseaudio did not start")

        home = os.path.join(self.work, "home")
        os.mkdir(home)
        self.env.update(DISPLAY=display, PULSE_SERVER=f"unix:{sock}", HOME=home,
                        SDL_AUDIODRIVER="pulseaudio", QT_QPA_PLATFORM="xcb")
        self.env.pop("XDG_RUNTIME_DIR", None)

        fixture = os.path.join(a.build, "tools/icecast/icecast-fixture-run")
        url_file = os.path.join(self.work, "url")
        with open(url_file, "w") as out:
            self.fixture = self.spawn([fixture, "--codec", "mp3", "--mount", "bench",
                                       "--name", "Benchmark tone"], stdout=out,
                                      stderr=subprocess.DEVNULL)
        for _ in range(300):
            with open(url_file) as f:
                self.url = f.readline().strip()
            if self.url:
                break
            if self.fixture.poll() is not None:
                die("the Icecast fixture did not start")
            time.sleep(0.1)
        else:
            die("the Icecast fixture gave no URL")
        self.titles_seen = 0
        # Icecast bursts up to 64 KiB of the source's history to a new
        # listener: every program gets the same full burst.
        time.sleep(5)

    def next_title(self, limit=5):
        """The next title the fixture printed after taking it, or None."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with open(os.path.join(self.work, "url")) as f:
                lines = f.read().splitlines()[1:]
            if len(lines) > self.titles_seen:
                self.titles_seen += 1
                return lines[self.titles_seen - 1]
            time.sleep(0.005)
        return None

    def server_cpu(self):
        return proc_cpu_seconds(self.pulse.pid)

    def clients(self):
        """Client names connected to the sound server, pactl itself excepted."""
        out = subprocess.run(["pactl", "list", "short", "clients"], env=self.env,
                             capture_output=True, text=True).stdout
        names = [line.split("\t")[2] for line in out.splitlines() if line.count("\t") >= 2]
        return [n for n in names if n != "pactl"]

    def close(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.work, ignore_errors=True)


# --- the programs ---------------------------------------------------------


class Program:
    stoppable = False

    def __init__(self, world):
        self.world = world

    def argv(self, autoplay):
        raise NotImplementedError

    def env(self, autoplay):
        return self.world.env

    def launch(self, autoplay=True):
        self.proc = subprocess.Popen(self.argv(autoplay), env=self.env(autoplay),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        return self.proc

    def pid(self):
        return self.proc.pid

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Ours(Program):
    name = "sorvela"
    stoppable = True
    url = None  # another way to the station than the world's, when set

    def __init__(self, world):
        super().__init__(world)
        self.binary = os.path.join(world.args.build, "app/sorvela-radio-player")
        if not os.access(self.binary, os.X_OK):
            die(f"missing {self.binary}: build it first")

    def env(self, autoplay):
        url = self.url or self.world.url
        home = tempfile.mkdtemp(dir=self.world.work)
        cfg = os.path.join(home, "config", "Sorvela Radio Player 3")
        os.makedirs(cfg)
        os.makedirs(os.path.join(home, "app"))
        with open(os.path.join(cfg, "settings.reg"), "w") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Sorvela Radio Player 3\\Sorvela Radio Player 3]\n"
                    f"\"urltoplay\"=\"{url}\"\n\"auto\"=\"{1 if autoplay else 0}\"\n"
                    "\"volume\"=dword:0000000a\n")
        return dict(self.world.env, XDG_CONFIG_HOME=os.path.join(home, "config"),
                    SORVELA_APP_DIR=os.path.join(home, "app"), SORVELA_TEST_HOOKS="1")

    def status(self):
        """The player's status line as its test hook gives it, as a dict."""
        # The single-instance socket: named after the executable and the user,
        # in a private runtime folder (the bench gives the player none).
        path = os.path.abspath(self.binary).casefold()
        digest = hashlib.sha256(f"{path}\n{os.geteuid()}".encode()).hexdigest()[:24]
        name = os.path.join(tempfile.gettempdir(), f"sorvela-radio-player-{os.geteuid()}",
                            f"sorvela-radio-player-{digest}")
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(2)
                s.connect(name)
                s.sendall(b"status\n")
                answer = b""
                while not answer.endswith(b"\n"):
                    part = s.recv(4096)
                    if not part:
                        break
                    answer += part
        except OSError:
            return {}
        fields = dict(f.split("=", 1) for f in answer.decode().split() if "=" in f)
        if "info" in fields:
            fields["info"] = urllib.parse.unquote(fields["info"])
        return fields

    def argv(self, autoplay):
        return [self.binary]

    def press_stop(self):
        env = self.world.env
        found = subprocess.run(["xdotool", "search", "--pid", str(self.proc.pid), "--name", "Sorvela"],
                               env=env, capture_output=True, text=True).stdout.split()
        if not found:
            return False
        # The Stop button: 43 x 39 at 6,75 of the main window.
        for window in found:
            subprocess.run(["xdotool", "mousemove", "--window", window, "27", "94", "click", "1"],
                           env=env, capture_output=True)
        return True


class Ffplay(Program):
    name = "ffplay -nodisp"

    def argv(self, autoplay):
        return ["ffplay", "-nodisp", "-f", "mp3", "-loglevel", "quiet", self.world.url]


class Cvlc(Program):
    name = "cvlc"
    stoppable = True  # idle with an empty playlist

    def __init__(self, world):
        super().__init__(world)
        self.prefix = []
        if os.getuid() == 0:
            home = os.path.join(world.work, "vlc")
            os.makedirs(home, exist_ok=True)
            shutil.chown(home, "nobody")
            self.home = home
            self.prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

    def env(self, autoplay):
        if not self.prefix:
            return self.world.env
        return dict(self.world.env, HOME=self.home)

    def argv(self, autoplay):
        return self.prefix + ["cvlc", "-q", "--no-video"] + ([self.world.url] if autoplay else [])

    def pid(self):
        # setpriv execs cvlc in the same process.
        return self.proc.pid


# --- one measurement ------------------------------------------------------


def measure_play(world, program, seconds):
    monitor = Monitor(world.env, "bench.monitor")
    if not monitor.flowing.wait(10):
        die("the sink's monitor gave no data")
    server0 = world.server_cpu()
    start = time.monotonic()
    program.launch(autoplay=True)
    pid = program.pid()
    time.sleep(10)
    before = thread_switches(pid)
    t_before = time.monotonic()
    time.sleep(max(0.0, start + seconds - time.monotonic()))
    if program.proc.poll() is not None:
        die(f"{program.name} ended early")
    after = thread_switches(pid)
    t_after = time.monotonic()
    result = {
        "cpu": proc_cpu_seconds(pid),
        "rss": status_field(f"/proc/{pid}/status", "VmHWM") / 1024,
        # Shared libraries are most of the RSS: the proportional share and
        # the process's own pages tell what is really its memory.
        "pss": status_field(f"/proc/{pid}/smaps_rollup", "Pss") / 1024,
        "anon": status_field(f"/proc/{pid}/status", "RssAnon") / 1024,
        "server": world.server_cpu() - server0,
        "wakeups": wakeups_per_thread(before, after, t_after - t_before, str(pid)),
    }
    program.end()
    monitor.close()
    result["first"] = None if monitor.first is None else monitor.first - start
    result["gaps"] = monitor.gaps
    return result


class IcyTitles:
    """Reads an ICY answer as it streams by, in pieces of any size, and notes
    in `seen` when each stream title first went by."""

    def __init__(self, seen):
        self.seen = seen
        self.head = b""
        self.metaint = None
        self.left = 0  # audio bytes to the next metadata block
        self.meta = b""  # the block so far
        self.meta_left = -1  # its bytes still to come; -1: in audio

    def feed(self, data, now):
        if self.metaint is None:
            self.head += data
            if b"\r\n\r\n" not in self.head:
                return
            head, data = self.head.split(b"\r\n\r\n", 1)
            values = [line.split(b":", 1)[1] for line in head.split(b"\r\n")
                      if line.lower().startswith(b"icy-metaint:")]
            if not values:
                raise ValueError("the answer has no icy-metaint")
            self.metaint = self.left = int(values[0])
        i = 0
        while i < len(data):
            if self.meta_left < 0 and self.left > 0:
                step = min(self.left, len(data) - i)
                self.left -= step
            elif self.meta_left < 0:  # the length byte
                self.meta_left, self.meta, step = data[i] * 16, b"", 1
            else:
                step = min(self.meta_left, len(data) - i)
                self.meta += data[i:i + step]
                self.meta_left -= step
            i += step
            if self.meta_left == 0:
                text = self.meta.rstrip(b"\0").decode("utf-8", "replace")
                if "StreamTitle='" in text:
                    self.seen.setdefault(text.split("StreamTitle='", 1)[1].split("';", 1)[0], now)
                self.meta_left, self.left = -1, self.metaint


def pump(src, dst=None, watch=None):
    """Passes what src sends on to dst (when given) at once, and shows it to
    watch, until src closes or either socket fails."""
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if dst is not None:
                dst.sendall(data)
            if watch is not None:
                watch(data, time.monotonic())
    except (OSError, ValueError):
        pass


class IcyListener:
    """A bare ICY client that notes when each stream title arrives."""

    def __init__(self, url):
        u = urllib.parse.urlsplit(url)
        self.sock = socket.create_connection((u.hostname, u.port), timeout=10)
        self.sock.settimeout(None)
        self.sock.sendall(f"GET {u.path} HTTP/1.0\r\nHost: {u.hostname}\r\nIcy-MetaData: 1\r\n\r\n".encode())
        self.seen = {}
        threading.Thread(target=pump, args=(self.sock,), kwargs={"watch": IcyTitles(self.seen).feed},
                         daemon=True).start()

    def close(self):
        self.sock.close()


class IcyTap:
    """A loopback relay between one player and the station. Every byte goes
    on as soon as it arrives; on the way it reads the ICY framing of the
    answer and notes when each title's metadata block has been passed on."""

    def __init__(self, url):
        u = urllib.parse.urlsplit(url)
        self.upstream = (u.hostname, u.port)
        self.server = socket.create_server(("127.0.0.1", 0))
        self.url = f"http://127.0.0.1:{self.server.getsockname()[1]}{u.path}"
        self.seen = {}
        self.socks = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        try:
            while True:
                client, _ = self.server.accept()
                up = socket.create_connection(self.upstream, timeout=10)
                up.settimeout(None)
                self.socks += [client, up]
                threading.Thread(target=pump, args=(client, up), daemon=True).start()
                threading.Thread(target=pump, args=(up, client), kwargs={"watch": IcyTitles(self.seen).feed},
                                 daemon=True).start()
        except OSError:
            pass

    def close(self):
        self.server.close()
        for s in self.socks:
            s.close()


def measure_title(world, program, run, changes=15):
    """Per title change: seconds from the server taking it until the window
    shows it, from its metadata block reaching the player until then, and
    until a bare listener of the same stream has it."""
    listener = IcyListener(world.url)
    tap = IcyTap(world.url)
    program.url = tap.url
    program.launch(autoplay=True)
    gaps = random.Random(run)
    try:
        deadline = time.monotonic() + 20
        while program.status().get("playing") != "1" and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(2)
        found = {"title": [], "own": [], "ref": []}
        for _ in range(changes):
            t0 = time.monotonic()
            world.fixture.send_signal(signal.SIGUSR1)
            title = world.next_title()  # printed once the server has it
            taken = time.monotonic()
            if title is None:
                return None
            while title not in program.status().get("info", ""):
                if time.monotonic() - taken > 5:
                    return None
                time.sleep(0.002)
            shown = time.monotonic()
            found["title"].append(shown - taken)
            arrived = tap.seen.get(title)
            if arrived is not None:
                found["own"].append(shown - arrived)
            while title not in listener.seen and time.monotonic() - taken < 5:
                time.sleep(0.01)
            ref = listener.seen.get(title)
            if ref is not None:
                found["ref"].append(ref - taken)
            print(f"  {title}: admin answered after {taken - t0:.3f} s, on screen {shown - taken:.3f} s later,"
                  f" {'-' if arrived is None else f'{(shown - arrived) * 1000:.1f} ms'} after reaching the player"
                  f" (bare listener: {'-' if ref is None else f'{ref - taken:.3f} s'})", flush=True)
            # A random gap, a metadata interval wide: a change may fall
            # anywhere between two of the connection's metadata points.
            time.sleep(gaps.uniform(1.0, 2.0))
        return found
    finally:
        program.end()
        program.url = None
        tap.close()
        listener.close()


def measure_stopped(world, program, seconds, after_play):
    """CPU % of a core and clients left while stopped."""
    program.launch(autoplay=after_play)
    pid = program.pid()
    time.sleep(8)
    if after_play:
        if not program.press_stop():
            program.end()
            return None
        time.sleep(2)
    ns0 = proc_run_ns(pid)
    server0 = world.server_cpu()
    t0 = time.monotonic()
    time.sleep(seconds)
    ns1 = proc_run_ns(pid)
    server1 = world.server_cpu()
    t1 = time.monotonic()
    clients = world.clients()
    program.end()
    return {
        "cpu_pct": run_ns_between(ns0, ns1) / 1e9 / (t1 - t0) * 100,
        "server_pct": (server1 - server0) / (t1 - t0) * 100,
        "clients": len(clients),
        "client_names": clients,
    }


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def pooled(runs, key, scale=1):
    """The median of one figure over every change of every run."""
    return median([v * scale for r in runs if r for v in r[key]])


def fmt(v, spec):
    return format("-", ">" + spec.split(".")[0]) if v is None else format(v, spec)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("--stop-seconds", type=int, default=20)
    p.add_argument("--runs", type=int, default=1)
    p.add_argument("--display", type=int, default=int(os.environ.get("BENCH_DISPLAY", "29")))
    p.add_argument("--build", default=os.environ.get("BUILD_DIR", "build"))
    p.add_argument("--only", default="ours,ffplay,cvlc")
    p.add_argument("--json", help="also write every run's figures here")
    a = p.parse_args()
    subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "install-deps.sh"), "bench"],
                   check=True)
    if a.seconds < 15:
        die("--seconds must be at least 15 (wake-ups are counted from 10 s on)")
    for tool in ("Xvfb", "pulseaudio", "parec", "pactl", "xdotool"):
        if not shutil.which(tool):
            die(f"{tool} not found")

    world = World(a)
    try:
        world.start()
        programs = []
        wanted = a.only.split(",")
        if "ours" in wanted:
            programs.append(Ours(world))
        if "ffplay" in wanted and shutil.which("ffplay"):
            programs.append(Ffplay(world))
        if "cvlc" in wanted and shutil.which("cvlc"):
            programs.append(Cvlc(world))
        print(f"stream {world.url}, {a.seconds} s per play, {a.runs} run(s), PulseAudio null sink",
              flush=True)
        runs = {prog.name: {"play": [], "idle": [], "stop": [], "title": []} for prog in programs}
        for run in range(a.runs):
            for prog in programs:
                r = measure_play(world, prog, a.seconds)
                runs[prog.name]["play"].append(r)
                print(f"run {run + 1} {prog.name}: {json.dumps(r)}", flush=True)
                if prog.stoppable:
                    idle = measure_stopped(world, prog, a.stop_seconds, after_play=False)
                    runs[prog.name]["idle"].append(idle)
                    print(f"run {run + 1} {prog.name} idle: {json.dumps(idle)}", flush=True)
                if isinstance(prog, Ours):
                    title = measure_title(world, prog, run)
                    runs[prog.name]["title"].append(title)
                    print(f"run {run + 1} {prog.name} title: {title}", flush=True)
                    stop = measure_stopped(world, prog, a.stop_seconds, after_play=True)
                    runs[prog.name]["stop"].append(stop)
                    print(f"run {run + 1} {prog.name} after Stop: {json.dumps(stop)}", flush=True)
        if a.json:
            with open(a.json, "w") as f:
                json.dump(runs, f, indent=1)

        print()
        print(f"medians of {a.runs} run(s)")
        print(f"{'program':<16}{'cpu s':>8}{'RSS MB':>8}{'PSS MB':>8}{'anon MB':>8}{'first s':>9}{'gaps':>6}{'server s':>10}"
              f"{'idle %':>8}{'idle cl':>8}{'stop %':>8}{'stop cl':>8}{'title s':>9}{'own ms':>8}{'ref s':>7}")
        for prog in programs:
            r = runs[prog.name]
            play = r["play"]
            idle = [x for x in r["idle"] if x]
            stop = [x for x in r["stop"] if x]
            print(f"{prog.name:<16}"
                  f"{fmt(median([x['cpu'] for x in play]), '8.2f')}"
                  f"{fmt(median([x['rss'] for x in play]), '8.1f')}"
                  f"{fmt(median([x.get('pss') for x in play]), '8.1f')}"
                  f"{fmt(median([x.get('anon') for x in play]), '8.1f')}"
                  f"{fmt(median([x['first'] for x in play]), '9.2f')}"
                  f"{fmt(median([x['gaps'] for x in play]), '6.0f')}"
                  f"{fmt(median([x['server'] for x in play]), '10.2f')}"
                  f"{fmt(median([x['cpu_pct'] for x in idle]), '8.2f')}"
                  f"{fmt(median([x['clients'] for x in idle]), '8.0f')}"
                  f"{fmt(median([x['cpu_pct'] for x in stop]), '8.2f')}"
                  f"{fmt(median([x['clients'] for x in stop]), '8.0f')}"
                  f"{fmt(pooled(r['title'], 'title'), '9.2f')}"
                  f"{fmt(pooled(r['title'], 'own', 1000), '8.1f')}"
                  f"{fmt(pooled(r['title'], 'ref'), '7.2f')}")
        print()
        print("wake-ups per second while playing (median per thread name; threads of one name summed)")
        for prog in programs:
            names = sorted({k for x in runs[prog.name]["play"] for k in x["wakeups"]})
            figures = []
            for n in names:
                m = median([x["wakeups"].get(n) for x in runs[prog.name]["play"]])
                if m is not None and m >= 0.5:
                    figures.append(f"{n} {m:.1f}")
            print(f"  {prog.name}: " + ", ".join(figures))
    finally:
        world.close()


if __name__ == "__main__":
    main()
