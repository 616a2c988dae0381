#!/usr/bin/env python3
"""The engine program's first sound on JACK, run and checked.

    first_sound.py [--build-dir DIR] [--engine PATH] [--peer PATH] [--probe PATH]
                   [--jack-server NAME] [--data DIR] [--keep DIR] [--quiet]
                   [--tolerate-xruns] [--deadline SECONDS]

The programs are those of the build tree DIR (default build/release, the one
scripts/run.sh builds); --engine, --peer and --probe name others. A JACK
server of the run's own (jackd on the dummy back-end, 48 kHz, 256 frames,
synchronous; its name from the pool that testing/jack/JackServer.h
describes, so that a later run reclaims a killed server's registry slot), or
with --jack-server the running server NAME, which must run at 48 kHz with
256 frames a period; and two runs of VantorAudioEngine against the stand-in
peer vantor-peer serving testing/data/engine-configuration-jack.json:

1. silence: no project is active; vantor-jack-probe records Vantor
   Studio:Main-L/R for a second: at least 48,000 frames, all zero, and both
   output connections reported connected to their physical ports.
2. first sound: the peer serves testing/data/first-sound-project.json as
   project 1 and makes it the active project once the engine has opened its
   device; once the engine is "Connected to project 1" the probe plays a
   0.5 s burst of 1 kHz at -12 dBFS into Vantor Studio:In-L and the same
   burst inverted into In-R while it records Main-L/R for 1.5 s in the same
   cycles. Each recorded channel must equal the burst played into its own
   input after one delay of whole JACK periods (found by cross-correlation,
   the same on both channels), at a gain within 0.01 dB of 1 (sample for
   sample at that gain), with exact zeros before and after it, so that
   swapped, duplicated or summed channels fail (the recording with its
   channels swapped is checked too, and must fail); 1 kHz must be the only
   component above -90 dBFS; the probe
   must count no xrun (a recording with xruns is made again, at most twice
   more; --tolerate-xruns only reports them, for sanitizer builds, whose
   engine may miss the period). The peer's and the engine's logs must hold
   their lines in order, and the status record of the project's shared
   memory must change about every 15 ms on average and never stay the same
   for more than 100 ms (--tolerate-xruns reports a longer gap: it comes
   with the missed periods). Then the peer sets the active id to -1 and closes
   the link.

After each run the engine and the peer must end with 0, and the JACK server
must answer jack_lsp within 3 s with no Vantor Studio: port left (the engine
closed its client), and the engine must have removed its plug-in audio
area from /dev/shm. Prints the measured delay, level and frame counts;
exits 1 when any check fails (naming each), 2 when the run itself could not
be made or the deadline (default 150 s, below the CTest time-out) passed.
"""

import argparse
import array
import cmath
import fcntl
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 48000
PERIOD = 256
BURST_START = 0.25
BURST_SECONDS = 0.5
RECORD_SECONDS = 1.5
FREQUENCY = 1000.0
LEVEL_DB = -12.0
STATUS_GAP_MS = 100.0
# The server names' pool, shared with testing/jack/JackServer.cpp: JACK's
# registry holds eight servers per machine, and a killed server's slot is
# reclaimed only by a server of the same name.
SERVER_POOL = 8
POOL_DIRECTORY = f"/tmp/vantor-jack-pool-{os.getuid()}"
# The programs of a run, by their place in a build tree.
PROGRAMS = {
    "engine": "engine/runtime/VantorAudioEngine",
    "peer": "testing/peer/vantor-peer",
    "probe": "testing/jack/vantor-jack-probe",
}
SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BUILD = os.path.join(SOURCE_ROOT, "build", "release")


class RunError(Exception):
    """The run could not be made (a program did not start or answer)."""


def on_deadline(signum, frame):
    raise RunError("the run's deadline passed")


# ---- signal analysis -------------------------------------------------------


def fft(values, inverse=False):
    """Radix-2 FFT of a list of complex numbers whose length is a power of two."""
    n = len(values)
    out = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            out[i], out[j] = out[j], out[i]
    sign = 1.0 if inverse else -1.0
    size = 2
    while size <= n:
        half = size // 2
        step = cmath.exp(sign * 2j * math.pi / size)
        twiddles = [1.0 + 0j]
        for _ in range(half - 1):
            twiddles.append(twiddles[-1] * step)
        for start in range(0, n, size):
            for k in range(half):
                a = out[start + k]
                b = out[start + k + half] * twiddles[k]
                out[start + k] = a + b
                out[start + k + half] = a - b
        size *= 2
    if inverse:
        out = [v / n for v in out]
    return out


def next_power_of_two(n):
    size = 1
    while size < n:
        size *= 2
    return size


def correlation_peak(played, recorded):
    """The lag d >= 0 at which recorded[i] best matches played[i - d]."""
    size = next_power_of_two(len(played) + len(recorded))
    a = fft([complex(v) for v in played] + [0j] * (size - len(played)))
    b = fft([complex(v) for v in recorded] + [0j] * (size - len(recorded)))
    c = fft([y * x.conjugate() for x, y in zip(a, b)], inverse=True)
    lags = range(len(recorded))
    return max(lags, key=lambda lag: c[lag].real)


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else 0.0


def db(value):
    return 20.0 * math.log10(value) if value > 0.0 else float("-inf")


def spectrum_dbfs(values):
    """dBFS per bin (a full-scale sine reads 0) of a 4-term Blackman-Harris window."""
    n = len(values)
    window = [
        0.35875 - 0.48829 * math.cos(2 * math.pi * i / n) + 0.14128 * math.cos(4 * math.pi * i / n) -
        0.01168 * math.cos(6 * math.pi * i / n) for i in range(n)
    ]
    gain = sum(window) / 2.0
    bins = fft([complex(v * w) for v, w in zip(values, window)])
    return [db(abs(b) / gain) for b in bins[:n // 2]]


def read_floats(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    return samples


def deinterleave(samples, channels):
    return [list(samples[c::channels]) for c in range(channels)]


def check_burst(played, left, right, failures):
    """Checks each recorded channel against the burst played into its own
    input (played: one list per input, In-L and In-R); the measured values."""
    burst_begin = int(round(BURST_START * RATE))
    burst_end = burst_begin + int(round(BURST_SECONDS * RATE))
    measured = {"frames": (len(played[0]), len(left), len(right))}
    if not (len(played[0]) == len(played[1]) == len(left) == len(right) == int(round(RECORD_SECONDS * RATE))):
        failures.append(f"frame counts {measured['frames']}, not {int(round(RECORD_SECONDS * RATE))} each")
        return measured
    delays = [correlation_peak(own, channel) for own, channel in zip(played, (left, right))]
    measured["delays"] = delays
    if delays[0] != delays[1]:
        failures.append(f"the channels' delays differ: {delays[0]} and {delays[1]} frames")
    delay = delays[0]
    if delay % PERIOD != 0:
        failures.append(f"the delay of {delay} frames is not whole periods of {PERIOD}")
    if burst_end + delay > len(left):
        failures.append(f"the delay of {delay} frames puts the burst past the recording")
        return measured
    measured["played_db"] = db(rms(played[0][burst_begin:burst_end]) * math.sqrt(2.0))
    for name, channel, own in (("Main-L", left, played[0]), ("Main-R", right, played[1])):
        played_burst = own[burst_begin:burst_end]
        burst = channel[burst_begin + delay:burst_end + delay]
        level = db(rms(burst) * math.sqrt(2.0))
        measured[name] = level
        if not abs(level - measured["played_db"]) <= 0.01:
            failures.append(f"{name}: level {level:.4f} dBFS, played {measured['played_db']:.4f} dBFS")
        # The same signal at one gain: the level check above bounds the gain.
        gain = sum(r * p for r, p in zip(burst, played_burst)) / sum(p * p for p in played_burst)
        worst = max(abs(r - gain * p) for r, p in zip(burst, played_burst))
        measured[name + " gain"] = gain
        # A channel carrying the other input's burst (inverted) has gain -1.
        if not (gain > 0.0 and abs(db(gain)) <= 0.01):
            failures.append(f"{name}: gain {gain:.6f} against its own input's burst, not 1 within 0.01 dB")
        if worst > 1e-6:
            failures.append(f"{name}: the burst differs from the played one at gain {gain:.6f} by up to {worst:.3g}")
        loud_outside = [
            i for i, v in enumerate(channel) if v != 0.0 and not burst_begin + delay <= i < burst_end + delay
        ]
        if loud_outside:
            failures.append(f"{name}: {len(loud_outside)} frames around the burst are not exactly zero "
                            f"(the first at frame {loud_outside[0]})")
        # The middle of the burst: the window holds no edge.
        middle = burst_begin + delay + (burst_end - burst_begin - 16384) // 2
        levels = spectrum_dbfs(channel[middle:middle + 16384])
        peak = max(range(len(levels)), key=lambda k: levels[k])
        peak_hz = peak * RATE / 16384
        measured[name + " peak"] = (peak_hz, levels[peak])
        if abs(peak_hz - FREQUENCY) > RATE / 16384:
            failures.append(f"{name}: the spectrum's peak is at {peak_hz:.1f} Hz")
        # The window's main lobe spans four bins either side of the peak.
        others = [(k, v) for k, v in enumerate(levels) if abs(k - peak) > 4 and v > -90.0]
        if others:
            k, v = max(others, key=lambda kv: kv[1])
            failures.append(f"{name}: {len(others)} bins above -90 dBFS besides 1 kHz, "
                            f"the loudest {v:.1f} dBFS at {k * RATE / 16384:.1f} Hz")
    return measured


# ---- logs ------------------------------------------------------------------


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def check_in_order(text, lines, what, failures):
    at = 0
    for line in lines:
        found = text.find(line, at)
        if found < 0:
            failures.append(f"{what}: missing, or out of order: {line!r}")
            return
        at = found + len(line)


def wait_for(text, path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if text in read_text(path):
            return True
        time.sleep(0.05)
    return False


# ---- the run ---------------------------------------------------------------


class Run:

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.processes = []
        self.server = None
        self.env = dict(os.environ, JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1")
        self.jackd = None
        self.lock = None  # the pool name's lock, held (with jackd) while the server lives

    def path(self, leaf):
        return os.path.join(self.work, leaf)

    def start(self, arguments, leaf, pass_fds=()):
        out = open(self.path(leaf + ".out"), "wb")
        err = open(self.path(leaf + ".err"), "wb")
        process = subprocess.Popen(arguments, stdout=out, stderr=err, env=self.env, cwd=self.work, pass_fds=pass_fds)
        out.close()
        err.close()
        self.processes.append(process)
        return process

    def stop_all(self):
        # Each is given 5 s to end; jackd leaves its registry slot when it
        # ends, and a killed one's slot goes to the pool name's next server.
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        # An engine ended by a signal cannot remove its plug-in audio area,
        # which would hold 16 MB of memory in /dev/shm for good.
        for process in self.processes:
            area = f"/dev/shm/vantor-plugin-audio-{process.pid}"
            if process.returncode is not None and process.returncode < 0 and os.path.exists(area):
                try:
                    os.remove(area)
                except OSError:
                    pass
        if self.jackd is not None and self.jackd.returncode != 0:
            print(f"--- jackd ended with {self.jackd.returncode}")
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None

    def lock_pool_name(self, index):
        """The pool name's lock, or None while another run holds it."""
        os.makedirs(POOL_DIRECTORY, mode=0o700, exist_ok=True)
        lock = os.open(os.path.join(POOL_DIRECTORY, f"{index}.lock"), os.O_RDWR | os.O_CREAT, 0o600)
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(lock)
            return None
        return lock

    def lsp(self, seconds=5):
        """jack_lsp's exit code and output; None when it does not answer in time."""
        try:
            result = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
        return result.returncode, result.stdout

    def start_jack(self):
        # The first pool name that no live run holds and whose server
        # answers; while every name is held, wait for one.
        deadline = time.monotonic() + 60
        errors = []
        while True:
            for index in range(SERVER_POOL):
                lock = self.lock_pool_name(index)
                if lock is None:
                    continue
                self.lock = lock
                self.server = f"vantor-jack-{index}"
                self.env["JACK_DEFAULT_SERVER"] = self.server
                # jackd inherits the lock: the name stays taken while it lives.
                self.jackd = self.start([
                    "jackd", "-n", self.server, "--no-realtime", "--sync", "-d", "dummy", "-r",
                    str(RATE), "-p",
                    str(PERIOD)
                ], "jackd", pass_fds=(lock, ))
                answer_by = time.monotonic() + 5
                while time.monotonic() < answer_by and self.jackd.poll() is None:
                    answer = self.lsp()
                    if answer is not None and answer[0] == 0:
                        return
                    time.sleep(0.05)
                errors.append(f"{self.server}: {read_text(self.path('jackd.err')).strip()}")
                self.stop_all()
                self.processes.remove(self.jackd)
                self.jackd = None
            if time.monotonic() > deadline:
                raise RunError("no JACK server of the pool answered: " + " | ".join(errors[-SERVER_POOL:]))
            time.sleep(0.5)

    def use_jack(self, name):
        """The running server `name`, which must answer and run at RATE
        with periods of PERIOD frames."""
        self.server = name
        self.env["JACK_DEFAULT_SERVER"] = name
        answer = self.lsp()
        if answer is None or answer[0] != 0:
            raise RunError(f"the JACK server {name} does not answer jack_lsp")
        settings = []
        for program in ("jack_samplerate", "jack_bufsize"):
            result = subprocess.run([program], env=self.env, capture_output=True, text=True, timeout=5)
            settings.append(result.stdout.strip() if result.returncode == 0 else "?")
        if settings != [str(RATE), str(PERIOD)]:
            raise RunError(f"the JACK server {name} runs at {settings[0]} Hz with periods of {settings[1]} frames; "
                           f"the run needs {RATE} Hz and {PERIOD} frames")

    def check_server_clean(self, what, failures, engine):
        """Once the engine has ended: the server answers at once and lists no
        port of the engine's, and the engine left no plug-in audio area."""
        area = f"/dev/shm/vantor-plugin-audio-{engine.pid}"
        if os.path.exists(area):
            failures.append(f"{what}: the engine left {area} behind")
        # Within 3 s: a client that cannot connect at once (a sanitizer
        # build's server under load) asks again; a dead server fails.
        began = time.monotonic()
        answer = self.lsp(3)
        refusals = 0
        while answer is not None and answer[0] != 0 and time.monotonic() - began < 3:
            refusals += 1
            time.sleep(0.2)
            answer = self.lsp(max(0.1, 3 - (time.monotonic() - began)))
        took = time.monotonic() - began
        if refusals:
            print(f"--- {what}: jack_lsp could not connect at first ({refusals} times asked again)")
        if answer is None:
            failures.append(f"{what}: the JACK server did not answer jack_lsp within 3 s after the engine ended")
            return
        left = [line for line in answer[1].splitlines() if line.startswith("Vantor Studio:")]
        print(f"--- {what}: jack_lsp answered in {took:.2f} s after the engine ended, "
              f"{len(left)} Vantor Studio: ports left")
        if answer[0] != 0 or left:
            failures.append(f"{what}: jack_lsp ended with {answer[0]} after the engine ended, listing {left}")

    def start_peer(self, leaf, extra):
        configuration = os.path.join(self.args.data, "engine-configuration-jack.json")
        peer = self.start([self.args.peer, "--engine", configuration, "--write-mirror",
                           self.path(leaf + "-mirror.json")] + extra, leaf)
        if not wait_for("Listening on port", self.path(leaf + ".out"), 10):
            raise RunError("the peer did not listen: " + read_text(self.path(leaf + ".err")))
        port = re.search(r"Listening on port (\d+)", read_text(self.path(leaf + ".out"))).group(1)
        return peer, port

    def start_engine(self, port, leaf, without=()):
        """The engine program on the peer's port, started without the
        environment variables named in `without`."""
        kept = {name: self.env.pop(name) for name in without if name in self.env}
        try:
            return self.start([self.args.engine, port, "-1"], leaf)
        finally:
            self.env.update(kept)

    def wait_device_opened(self, peer_leaf, error_leaf=None):
        """Waits until the peer's log shows the engine opened its device;
        the error names what the engine wrote to `error_leaf`, if given."""
        if not wait_for("invoked engine_opened_audio_device(48000, 256)", self.path(peer_leaf + ".out"), 30):
            raise RunError("the engine did not open the device" +
                           (":\n" + read_text(self.path(error_leaf)) if error_leaf else ""))

    def start_inputs_probe(self, leaf, seconds, level_db, out, name=None, wait=True):
        """The probe playing 1 kHz at `level_db` into In-L/R and recording
        Main-L/R for `seconds` into `out`; with `wait`, waits (10 s at the
        most) until its player is connected to In-L."""
        probe = self.start([
            self.args.probe, "--name", name or leaf, "--seconds",
            str(seconds), "--play", "Vantor Studio:In-L", "--play", "Vantor Studio:In-R", "--record",
            "Vantor Studio:Main-L", "--record", "Vantor Studio:Main-R", "--frequency", "1000", "--level",
            str(level_db), "--out", out
        ], leaf)
        deadline = time.monotonic() + 10
        while wait and not self.connected("Vantor Studio:In-L") and time.monotonic() < deadline:
            time.sleep(0.05)
        return probe

    def connected(self, port):
        """Whether a JACK port has a connection."""
        listing = subprocess.run(["jack_lsp", "-c", port], env=self.env, capture_output=True, text=True).stdout
        return len([line for line in listing.splitlines() if line.startswith(" ")]) > 0

    def activate_project(self, peer, peer_leaf, logs=()):
        """Has the peer make project 1 the active one and waits for
        engine_connected; the error holds the texts of `logs`, if any."""
        peer.send_signal(signal.SIGUSR2)
        if not wait_for("project 1: invoked engine_connected()", self.path(peer_leaf + ".out"), 30):
            raise RunError("engine_connected did not arrive" +
                           (":\n" + "".join(read_text(self.path(leaf)) for leaf in logs) if logs else ""))

    def end_project(self, what, peer, engine, engine_leaf, failures, disconnect_failure):
        """Has the peer disconnect project 1, ends the peer and the engine
        and checks the server clean; (peer's code, engine's code)."""
        peer.send_signal(signal.SIGUSR1)
        if not wait_for("Disconnected from project 1\n", self.path(engine_leaf + ".out"), 20):
            failures.append(disconnect_failure)
        peer.terminate()
        peer_code = end(peer)
        engine_code = end(engine)
        self.check_server_clean(what, failures, engine)
        return peer_code, engine_code

    def probe(self, leaf, arguments):
        result = subprocess.run([self.args.probe, "--name", leaf] + arguments, env=self.env, capture_output=True,
                                text=True, timeout=60)
        with open(self.path(leaf + ".out"), "w") as f:
            f.write(result.stdout + result.stderr)
        counts = dict(re.findall(r"^(frames|xruns) (\d+)$", result.stdout, re.M))
        return result.returncode, {k: int(v) for k, v in counts.items()}


def record_until_no_xruns(record, attempts=3):
    """Calls record(attempt), attempt counting from 1, which makes a
    recording and answers the probe's exit code and its xrun count (None
    when it printed none), until an attempt fails or counts no xrun, at most
    `attempts` times: the dummy back-end counts an xrun whenever its own
    thread wakes late, so on a loaded machine a recording is made again
    before the xruns count as a failure. Prints every attempt's count;
    answers the last attempt's (code, xruns)."""
    for attempt in range(1, attempts + 1):
        code, xruns = record(attempt)
        again = code == 0 and xruns != 0 and attempt < attempts
        print(f"--- attempt {attempt}: the probe counted {'no' if xruns is None else xruns} xruns" +
              (": recording again" if again else ""))
        if not again:
            break
    return code, xruns


def check_xruns(xruns, tolerate, failures):
    """A failure unless the probe counted no xrun; with `tolerate` (a
    sanitizer build) any count passes, a missing one does not."""
    if xruns != 0 and not (tolerate and xruns is not None):
        failures.append(f"the probe counted {'no' if xruns is None else xruns} xruns")


def end(process, seconds=20):
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def check_status_record(peer_log, failures, tolerate_gaps=False):
    """The status record changed about every 15 ms, never more than
    STATUS_GAP_MS apart, while the project was connected. With
    `tolerate_gaps` (a sanitizer build, whose engine may miss periods on a
    loaded machine, as its xruns show) the longest gap is reported, not
    failed: it stalls with the missed periods."""
    status = re.search(r"status record: (\d+) changes, every ([0-9.]+) ms on average, at most ([0-9.]+) ms apart",
                       peer_log)
    if status:
        print(f"--- the status record changed {status.group(1)} times, every {status.group(2)} ms on average, "
              f"at most {status.group(3)} ms apart")
    too_far = status and float(status.group(3)) > STATUS_GAP_MS
    if too_far and tolerate_gaps:
        print(f"--- the longest gap is beyond {STATUS_GAP_MS:g} ms: tolerated, as the xruns are")
    if not status or int(status.group(1)) < 50 or not 10.0 <= float(status.group(2)) <= 25.0 or \
            (too_far and not tolerate_gaps):
        failures.append(f"the status record did not change about every 15 ms, within {STATUS_GAP_MS:g} ms: " +
                        (status.group(0) if status else "no summary in the peer's log"))


def silent_run(run, failures):
    """No project: the engine plays silence."""
    print("--- silence: the peer serves the configuration, no project is active")
    peer, port = run.start_peer("silent-peer", [])
    engine = run.start([run.args.engine, port], "silent-engine")
    run.wait_device_opened("silent-peer", "silent-engine.err")
    code, counts = run.probe("silent-probe", ["--seconds", "1", "--record", "Vantor Studio:Main-L", "--record",
                                              "Vantor Studio:Main-R", "--out", run.path("silent.f32")])
    samples = read_floats(run.path("silent.f32")) if code == 0 else []
    frames = len(samples) // 2
    loud = sum(1 for s in samples if s != 0.0)
    print(f"--- recorded {frames} frames, {loud} samples not zero, {counts.get('xruns')} xruns")
    if code != 0 or frames < RATE or loud != 0:
        failures.append(f"silence: probe exit {code}, {frames} frames, {loud} samples not zero")
    peer.terminate()
    peer_code = end(peer)
    engine_code = end(engine)
    mirror = read_text(run.path("silent-peer-mirror.json"))
    connected = len(re.findall(r'"connection_state\(5800\)" : 1$', mirror, re.M))
    print(f"--- connections reported connected to their physical ports: {connected} of 2")
    if connected != 2:
        failures.append(f"silence: {connected} of 2 connections reported connected")
    print(f"--- the engine ended with {engine_code}, the peer with {peer_code}")
    if engine_code != 0 or peer_code != 0:
        failures.append(f"silence: the engine ended with {engine_code}, the peer with {peer_code}")
    run.check_server_clean("silence", failures, engine)


def sound_run(run, failures):
    """Project 1 plays the probe's burst from In-L/R to Main-L/R."""
    project = os.path.join(run.args.data, "first-sound-project.json")
    print(f"--- first sound: the peer serves {os.path.basename(project)} as project 1")
    peer, port = run.start_peer("peer", ["--project", "1=" + project, "--activate", "1", "--project-memory", "1"])
    engine = run.start([run.args.engine, port], "engine")
    if not wait_for("Connected to project 1\n", run.path("engine.out"), 30) or \
            not wait_for("project 1: invoked engine_connected()", run.path("peer.out"), 10):
        raise RunError("the engine did not connect to project 1:\n" + read_text(run.path("engine.out")) +
                       read_text(run.path("engine.err")) + read_text(run.path("peer.out")))
    print("--- Connected to project 1: the probe plays 0.5 s of 1 kHz at -12 dBFS into In-L/R "
          "and records Main-L/R for 1.5 s")
    counts = {}

    def record(attempt):
        nonlocal counts
        code, counts = run.probe("probe", [
            "--seconds",
            str(RECORD_SECONDS), "--play", "Vantor Studio:In-L", "--play", "Vantor Studio:In-R", "--record",
            "Vantor Studio:Main-L", "--record", "Vantor Studio:Main-R", "--frequency",
            str(FREQUENCY), "--level",
            str(LEVEL_DB), "--burst", f"{BURST_START},{BURST_SECONDS}", "--played",
            run.path("played.f32"), "--out",
            run.path("main.f32")
        ])
        return code, counts.get("xruns")

    code, xruns = record_until_no_xruns(record)
    if code != 0:
        failures.append(f"the probe ended with {code}: {read_text(run.path('probe.out')).strip()}")
    check_xruns(xruns, run.args.tolerate_xruns, failures)
    print("--- the peer sets the active project to -1")
    peer.send_signal(signal.SIGUSR1)
    if not wait_for("Disconnected from project 1\n", run.path("engine.out"), 20):
        failures.append("the engine did not disconnect from project 1")
    print("--- the peer closes the link")
    peer.terminate()
    peer_code = end(peer)
    engine_code = end(engine)
    run.check_server_clean("first sound", failures, engine)

    if code == 0:
        played = deinterleave(read_floats(run.path("played.f32")), 2)
        left, right = deinterleave(read_floats(run.path("main.f32")), 2)
        measured = check_burst(played, left, right, failures)
        # The check itself: the same recording with its channels swapped
        # must fail it.
        swapped = []
        check_burst(played, right, left, swapped)
        print(f"--- the recording with its channels swapped: {len(swapped)} failed checks")
        if not swapped:
            failures.append("the recording with its channels swapped passes the burst check")
        print(f"--- frames: played {measured['frames'][0]}, recorded {measured['frames'][1]} (Main-L) and "
              f"{measured['frames'][2]} (Main-R); probe: {counts.get('frames')} frames, {counts.get('xruns')} xruns")
        if "delays" in measured:
            d = measured["delays"]
            print(f"--- delay: {d[0]} frames (Main-L), {d[1]} frames (Main-R): {d[0] / PERIOD:g} periods of {PERIOD}")
        if "played_db" in measured:
            print(f"--- level: played {measured['played_db']:.4f} dBFS (peak), recorded "
                  f"{measured.get('Main-L', float('nan')):.4f} dBFS (Main-L), "
                  f"{measured.get('Main-R', float('nan')):.4f} dBFS (Main-R); gain "
                  f"{measured.get('Main-L gain', float('nan')):.6f} and {measured.get('Main-R gain', float('nan')):.6f}")
        for name in ("Main-L", "Main-R"):
            if name + " peak" in measured:
                hz, level = measured[name + " peak"]
                print(f"--- spectrum {name}: peak at {hz:.1f} Hz, {level:.2f} dBFS")

    peer_log = read_text(run.path("peer.out"))
    engine_out = read_text(run.path("engine.out"))
    check_in_order(peer_log, [
        "invoked engine_opened_audio_device(48000, 256)", "set active_document_service_id to 1",
        "project 1: preamble 1, 48000, 256", "project 1: login accepted", "project 1: invoked engine_connected()",
        "set active_document_service_id to -1"
    ], "the peer's log", failures)
    check_in_order(engine_out, [
        "Connecting to active project 1...\n", "Connected to project 1\n", "Disconnecting from project 1...\n",
        "Stopped project client\n", "Project disconnecting from has been deleted\n", "Disconnected from project 1\n"
    ], "the engine's output", failures)
    check_status_record(peer_log, failures, run.args.tolerate_xruns)
    print(f"--- the engine ended with {engine_code}, the peer with {peer_code}")
    if engine_code != 0 or peer_code != 0:
        failures.append(f"the engine ended with {engine_code}, the peer with {peer_code}")


def set_deadline(seconds):
    """From now on the run raises RunError after `seconds` (0: never)."""
    signal.signal(signal.SIGALRM, on_deadline)
    signal.setitimer(signal.ITIMER_REAL, seconds)


def run_main(description, prefix, runs, xruns_option=False):
    """The command line of a run over a JACK server of its own, or the one
    --jack-server names: parses the arguments (the programs from --build-dir
    unless named; with --tolerate-xruns where xruns_option), calls each of
    `runs` with the Run and the failure list under the deadline, prints the
    logs and the failures. The exit code: 0 passed, 1 a check failed, 2 the
    run failed."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build-dir", metavar="DIR", default=DEFAULT_BUILD,
                        help="the build tree whose programs run (default: build/release, which scripts/run.sh "
                        "builds)")
    for name, leaf in PROGRAMS.items():
        parser.add_argument(f"--{name}", metavar="PATH", help=f"the {os.path.basename(leaf)} program "
                            f"(default: DIR/{leaf})")
    parser.add_argument("--jack-server", metavar="NAME",
                        help="use the running JACK server NAME (48 kHz, 256 frames) instead of starting one "
                        "from the pool")
    parser.add_argument("--data", metavar="DIR", default=os.path.join(SOURCE_ROOT, "testing", "data"),
                        help="the folder of the configuration and documents (default: testing/data)")
    parser.add_argument("--keep", metavar="DIR", help="copy the logs and recordings into this folder")
    parser.add_argument("--quiet", action="store_true", help="show the logs only when a check fails")
    if xruns_option:
        parser.add_argument("--tolerate-xruns", action="store_true", help="report the probe's xruns without failing")
    parser.add_argument("--deadline", metavar="SECONDS", type=float, default=150.0,
                        help="seconds the run may take before it is stopped (keep below the CTest time-out)")
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    for name, leaf in PROGRAMS.items():
        path = os.path.abspath(getattr(args, name) or os.path.join(args.build_dir, leaf))
        if not os.access(path, os.X_OK) or not os.path.isfile(path):
            parser.error(f"no {os.path.basename(leaf)} program at {path} (build it, or give --build-dir or --{name})")
        setattr(args, name, path)
    args.data = os.path.abspath(args.data)
    work = tempfile.mkdtemp(prefix=prefix)
    run = Run(args, work)
    failures = []
    set_deadline(args.deadline)
    try:
        if args.jack_server:
            run.use_jack(args.jack_server)
        else:
            run.start_jack()
        for body in runs:
            body(run, failures)
    except (RunError, OSError, subprocess.SubprocessError) as e:
        failures.append(f"the run failed: {e}")
        code = 2
    else:
        code = 1 if failures else 0
    finally:
        set_deadline(0)
        run.stop_all()
    if failures or not args.quiet:
        for leaf in ("engine.out", "engine.err", "peer.out", "peer.err", "probe.out"):
            print(f"--- {leaf}")
            print(read_text(run.path(leaf)), end="")
    if args.keep:
        shutil.copytree(work, args.keep, dirs_exist_ok=True)
    shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("--- all checks passed")
    return code


def main():
    return run_main(__doc__.split("\n\n")[0], "vantor-first-sound-", [silent_run, sound_run], xruns_option=True)


if __name__ == "__main__":
    sys.exit(main())
