#!/usr/bin/env python3
"""The engine program playing the end-to-end document on JACK.

    e2e.py [--build-dir DIR] [--engine PATH] [--peer PATH] [--probe PATH]
           [--jack-server NAME] [--data DIR] [--keep DIR] [--quiet]
           [--tolerate-xruns] [--deadline SECONDS]

The programs and the JACK server as first_sound.py takes them (the build
tree DIR, default build/release; a server of the run's own from the pool, or
the running server NAME at 48 kHz and 256 frames); the stand-in
peer serves testing/data/engine-configuration-jack.json and
testing/data/e2e-document.json as project 1 with the shared memory the
document names, made by the peer: a sine instrument track "Sine" at -6 dB (a
native device whose sine oscillator plays 1500 Hz at full scale) with a
post-fader send of 0.5 to the return track "Return", an audio track "Audio"
on the input bus "In" (capture 0/1) at -6 dB, a drum track "Drums" at -20 dB
(a drum machine: a 4 Hz sine through a gate detector drives a note generator
playing key 60 into drum pads whose one pad, on key 60, plays 750 Hz at full
scale; a new pad plays from the start until it has nothing left to do, which
a sine never reaches, so its level does not show the notes), all into the
master track on "Main"; a VU meter on each mixer. The engine starts as
`VantorAudioEngine <port> -1`. Once the engine has opened its device,
vantor-jack-probe plays 1 kHz at -12 dBFS into In-L/R and records Main-L/R
for 4 s; while it plays, the peer makes the project active. engine_connected
must arrive, and every record (the status and the meters) be first written
within 100 ms of it; the project's shared memory (its first chunk 65,536 x 4
bytes, mode 0600) must be in /dev/shm while it plays. Each meter's highest
peak and median RMS must match the closed-form gains within 0.1 dB
(expected_meters: the tracks' peaks and RMS levels, the return 6 dB below
the sine track's post-fader level, the master's RMS the sum of the mean
squares of the sine with its return, of the audio track and of the drums; a
track that heard another's signal would miss its own closed form); the
recording's last second its peak and RMS the master meter's within 0.1 dB,
and its tones at 750, 1000 and 1500 Hz (expected_tones: the drums, the
audio track, the sine track with its return) their closed-form levels within
0.1 dB (the master's RMS alone hardly tells whether the drums reach it).
The probe must count no xrun: a recording with xruns is made again, at most
twice more, while the project plays on, and every attempt's count is shown
(--tolerate-xruns, for sanitizer builds, only shows them). Once the peer and
the engine have ended, the JACK server must answer at once with no Vantor
Studio: port left, and no chunk of the project's shared memory be left in
/dev/shm. Exits 1 when a check fails, 2
when the run could not be made or the deadline (default 150 s, below the
CTest time-out) passed; the probe, like every program of the run, is ended
on every way out.
"""

import cmath
import glob
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_sound  # noqa: E402
import e2e_render  # noqa: E402
import e2e_hostile  # noqa: E402
import e2e_edits  # noqa: E402

LEVEL_DB = -12.0
TRACK_DB = -6.0
DRUMS_DB = -20.0
SEND = 0.5
# The centred pan law of every mixer: 1.18051207 x 1 - 0.180356 x 1, about
# +0.0014 dB.
PAN = 1.1805120706558228 - 0.1803559958934784


def expected_meters():
    """Closed-form levels (linear) of the meters: (peak, RMS), the peak None
    where no closed form exists. The sine track's device plays a full-scale
    sine of 1500 Hz (32 samples a period, whole periods in every 256-frame
    block), the audio track the probe's 1 kHz, the drum pad 750 Hz; the
    return hears the sine track's post-fader send, in phase with the track,
    so the master holds their sum beside the sines of other frequencies,
    whose mean squares add."""
    track = 10 ** (TRACK_DB / 20) * PAN
    sine = track
    audio = 10 ** (LEVEL_DB / 20) * track
    drums = 10 ** (DRUMS_DB / 20) * PAN
    send_return = sine * SEND * PAN
    master_rms = PAN * math.sqrt(((sine + send_return)**2 + audio**2 + drums**2) / 2)
    root_half = math.sqrt(0.5)
    return {
        "Sine": (sine, sine * root_half),
        "Audio": (audio, audio * root_half),
        "Drums": (drums, drums * root_half),
        "Return": (send_return, send_return * root_half),
        "Master": (None, master_rms),
    }


def audio_document_meters():
    """Closed-form peaks (linear) of the audio-only document's meters
    (e2e-audio-document.json and its hostile variant): the audio track on the
    probe's input, its post-fader send to the return, both into the master."""
    track = 10 ** (LEVEL_DB / 20) * 10 ** (TRACK_DB / 20) * PAN
    send_return = track * SEND * PAN
    return {"Audio": track, "Return": send_return, "Master": (track + send_return) * PAN}


def expected_tones():
    """Closed-form levels (linear amplitude) of each track's tone in the
    master's output channels, by frequency."""
    track = 10 ** (TRACK_DB / 20) * PAN
    sine = track
    return {
        750: PAN * 10 ** (DRUMS_DB / 20) * PAN,
        1000: PAN * 10 ** (LEVEL_DB / 20) * track,
        1500: PAN * (sine + sine * SEND * PAN),
    }


def tone_dbfs(values, frequency):
    """The level (dBFS; a full-scale sine reads 0) of the tone of the given
    frequency: the spectrum check's 4-term Blackman-Harris window, evaluated
    at the tone's own frequency (whole periods in a second: no scalloping;
    the other tones, 250 Hz away, lie far below the window's side lobes)."""
    n = len(values)
    step = -2j * math.pi * frequency / first_sound.RATE
    total = 0j
    gain = 0.0
    for i, v in enumerate(values):
        w = (0.35875 - 0.48829 * math.cos(2 * math.pi * i / n) + 0.14128 * math.cos(4 * math.pi * i / n) -
             0.01168 * math.cos(6 * math.pi * i / n))
        gain += w
        total += v * w * cmath.exp(step * i)
    return first_sound.db(abs(total) / (gain / 2.0))


def level_db(text):
    return float("-inf") if text == "-inf" else float(text)


def check_level(what, got, want, failures):
    """Both channels' levels (dBFS) against a closed form (linear)."""
    want_db = 20 * math.log10(want)
    print(f"--- {what}: {got} dBFS, closed form {want_db:.2f} dBFS")
    if got is None or any(not abs(g - want_db) <= 0.1 for g in got):
        failures.append(f"{what}: {got} dBFS, not {want_db:.2f} dBFS within 0.1 dB")


def rms_db(values):
    return first_sound.db(math.sqrt(sum(v * v for v in values) / len(values)))


def record_inputs(run, peer, failures):
    """The probe's 4 s recording of Main-L/R while it plays 1 kHz into
    In-L/R; the first time the project is made active while it plays, as a
    user's input would play before. A recording with xruns is made again
    while the project plays on (first_sound.record_until_no_xruns). Answers
    the probe's exit code."""

    def record(attempt):
        print("--- the probe plays 1 kHz at -12 dBFS into In-L/R and records Main-L/R for 4 s")
        probe = run.start_inputs_probe("probe", 4, LEVEL_DB, run.path("main.f32"))
        if attempt == 1:
            print("--- the peer makes project 1 the active one")
            run.activate_project(peer, "peer", ("engine.out", "engine.err"))
            print("--- engine_connected")
        code = first_sound.end(probe, 60)
        out = first_sound.read_text(run.path("probe.out")) + first_sound.read_text(run.path("probe.err"))
        xruns = re.search(r"^xruns (\d+)$", out, re.M)
        return code, int(xruns.group(1)) if xruns else None

    code, xruns = first_sound.record_until_no_xruns(record)
    if code != 0:
        out = first_sound.read_text(run.path("probe.out")) + first_sound.read_text(run.path("probe.err"))
        failures.append(f"the probe ended with {code}: {out.strip()}")
    first_sound.check_xruns(xruns, run.args.tolerate_xruns, failures)
    return code


def run_e2e(run, failures):
    project = os.path.join(run.args.data, "e2e-document.json")
    print(f"--- the peer serves {os.path.basename(project)} as project 1")
    peer, port = run.start_peer(
        "peer", ["--project", "1=" + project, "--activate", "1", "--activate-on-signal", "--project-memory", "1"])
    engine = run.start_engine(port, "engine")
    run.wait_device_opened("peer", "engine.err")
    code = record_inputs(run, peer, failures)
    # The peer's area: chunks NAME-0, NAME-1, ... in /dev/shm, the first of
    # 65,536 x 4 bytes, mode 0600.
    name = re.search(r"project 1: shared memory ([\w.-]+),", first_sound.read_text(run.path("peer.out")))
    memory = os.path.join("/dev/shm", name.group(1) + "-") if name else None
    first = os.stat(memory + "0") if memory is not None and os.path.exists(memory + "0") else None
    if first is None or first.st_size != 65536 * 4 or (first.st_mode & 0o777) != 0o600:
        failures.append(f"the project's shared memory {memory}0: {first}, not 262,144 bytes of mode 0600 while "
                        "the project plays")
    peer_code, engine_code = run.end_project("end to end", peer, engine, "engine", failures,
                                             "the engine did not disconnect from project 1")
    # The peer made the project's memory: it is gone with the peer.
    left = glob.glob(glob.escape(memory) + "*") if memory is not None else []
    print(f"--- after the run: {len(left)} chunks of the project's shared memory left in /dev/shm")
    if left:
        failures.append(f"{', '.join(left)} left in /dev/shm after the peer ended")

    log = first_sound.read_text(run.path("peer.out"))
    number = r"(-?[0-9.]+|-inf)"
    meters = {
        m.group(1): ((level_db(m.group(2)), level_db(m.group(3))), (level_db(m.group(4)), level_db(m.group(5))))
        for m in re.finditer(rf"meter (\w+): peak {number} dBFS, {number} dBFS, rms {number} dBFS, {number} dBFS", log)
    }
    firsts = re.findall(r"^peer: (status record|meter \w+): .*first written (-?[0-9.]+) ms after engine_connected$",
                        log, re.M)
    for record, after in firsts:
        print(f"--- {record}: first written {after} ms after engine_connected")
        if float(after) > 100.0:
            failures.append(f"{record}: first written {after} ms after engine_connected, not within 100 ms")
    if len(firsts) != 1 + len(expected_meters()):
        failures.append(f"{len(firsts)} records written after engine_connected, not {1 + len(expected_meters())}")
    for name, (peak, rms) in expected_meters().items():
        got = meters.get(name)
        if peak is not None:
            check_level(f"meter {name} peak", got and got[0], peak, failures)
        check_level(f"meter {name} rms", got and got[1], rms, failures)
    if code == 0:
        left, right = first_sound.deinterleave(first_sound.read_floats(run.path("main.f32")), 2)
        for name, channel, index in (("Main-L", left, 0), ("Main-R", right, 1)):
            # The last second: the project plays by then.
            last = channel[-48000:]
            master = meters.get("Master", ((float("nan"), ) * 2, ) * 2)
            for what, got, meter in (("peak", first_sound.db(max(abs(v) for v in last)), master[0][index]),
                                     ("rms", rms_db(last), master[1][index])):
                print(f"--- recording {name}: {what} {got:.2f} dBFS, master meter {meter:.2f} dBFS")
                if not abs(got - meter) <= 0.1:
                    failures.append(f"recording {name}: {what} {got:.2f} dBFS, master meter {meter:.2f} dBFS")
            # Each track's tone in the master, by itself.
            for frequency, want in expected_tones().items():
                got = tone_dbfs(last, frequency)
                want_db = 20 * math.log10(want)
                print(f"--- recording {name}: {frequency} Hz at {got:.2f} dBFS, closed form {want_db:.2f} dBFS")
                if not abs(got - want_db) <= 0.1:
                    failures.append(f"recording {name}: {frequency} Hz at {got:.2f} dBFS, not {want_db:.2f} dBFS "
                                    "within 0.1 dB")
    print(f"--- the engine ended with {engine_code}, the peer with {peer_code}")
    if engine_code != 0 or peer_code != 0:
        failures.append(f"the engine ended with {engine_code}, the peer with {peer_code}")


def main():
    return first_sound.run_main(__doc__.split("\n\n")[0], "vantor-e2e-",
                                [run_e2e, e2e_render.run_render, e2e_hostile.run_hostile, e2e_edits.run_edits],
                                xruns_option=True)


if __name__ == "__main__":
    sys.exit(main())
