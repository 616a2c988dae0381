"""Live edits of the end-to-end document while it plays (a run of e2e.py).

The stand-in peer serves testing/data/e2e-audio-document.json as project 1 and
reads edits from a FIFO (--commands, testing/peer/Commands.h) as the user
interface would send them over the link. While the probe plays 1 kHz at
-12 dBFS into In-L/R and records Main-L/R, the run makes the edits one after
another and checks each in the next meters (polled until they settle, within
0.1 dB of the closed form; "silent" below -60 dBFS) and afterwards in the
recording (each settled stretch holds the master's level within 0.1 dB,
looked for within 0.4 s of the peer's time stamps, so xruns do not shift
it out of its check):
mute and unmute the audio track (its sends go silent with it); solo the
return (the track is muted by solo in place, the return holds its send);
a muted, soloed return sounds until solo_as_cue is on; the send amount at
0.25 (the return 6.02 dB down); a native device without contents inserted
on the audio track's chain (into devices and playback_devices; its dry path
is the identity, its own output meter reads the track's input) and removed
(its meter, refilled, stays unwritten);
a new track on the input made live (its
meter appears and the master takes its sum); removeAllSends (the return
goes silent); monitor follows arm once auto_monitor is on (the engine writes
monitor back, the peer's mirror shows it).
"""

import copy
import json
import math
import os
import re
import time

import first_sound

LEVEL_DB = -12.0
TRACK_DB = -6.0
# The centred pan law of every mixer (1.18051207 x 1 - 0.180356 x 1).
PAN = 1.1805120706558228 - 0.1803559958934784
SILENT_DB = -60.0
TOLERANCE_DB = 0.1
# How far from the peer's time stamps a stretch is looked for in the recording.
SEARCH_S = 0.4

DOCUMENT = 1
TRACK_GROUP = 25
AUDIO_TRACK = 26
MASTER_TRACK = 78
MASTER_INPUT = 98
ADDED_ID_OFFSET = 1000


def db(value):
    return 20 * math.log10(value) if value > 0 else float("-inf")


class Levels:
    """Closed-form meter peaks (linear) from the mixer settings."""

    def __init__(self):
        self.input = 10 ** (LEVEL_DB / 20)
        self.volume = 10 ** (TRACK_DB / 20)
        self.send = 0.5
        self.sends = True
        self.audio_muted = False     # its own mute: the post-fader output and its sends
        self.audio_solo_muted = False  # muted by another's solo in place: the output only
        self.return_muted = False
        self.return_soloed = False
        self.solo_as_cue = False
        self.added = False
        self.device = False

    def expected(self):
        """{meter: dB or None for silent}."""
        audio = self.input * self.volume * PAN
        send = 0.0 if (self.audio_muted or not self.sends) else audio * self.send * PAN
        # The mute decision: (!solo | solo_as_cue) & (mute | muted_by_solo_in_place).
        audio_out = 0.0 if (self.audio_muted or self.audio_solo_muted) else audio
        return_silenced = (not self.return_soloed or self.solo_as_cue) and self.return_muted
        return_out = 0.0 if return_silenced else send
        levels = {"Audio": audio, "Return": send}
        master = audio_out + return_out
        if self.added:
            levels["Added"] = self.input * PAN
            master += self.input * PAN
        levels["Master"] = master * PAN
        if self.device:
            # The device's output: the track's input before its mixer.
            levels[f"meter{DEVICE_METER}"] = self.input
        return {name: (db(v) if v > 0 else None) for name, v in levels.items()}


class Commands:
    """Writes command lines into the peer's FIFO and reads its answers."""

    def __init__(self, run, fifo):
        self.run = run
        self.log = run.path("edits-peer.out")
        self.fd = os.open(fifo, os.O_WRONLY)
        self.offset = len(first_sound.read_text(self.log))

    def close(self):
        os.close(self.fd)

    def send(self, line, answer=None, seconds=10):
        """Sends one line; waits for the peer's answer (by default the echo
        of the line's first word) and returns (time, text). An error line
        before it (a refused line, or one not sent to the engine) fails the
        run."""
        os.write(self.fd, (line + "\n").encode())
        pattern = re.compile(r"^peer: at ([0-9.]+) s: (.*)$", re.M)
        want = answer or line.split()[0]
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            text = first_sound.read_text(self.log)
            for m in pattern.finditer(text, self.offset):
                if m.group(2).startswith(want):
                    self.offset = m.end()
                    return float(m.group(1)), m.group(2)
                if m.group(2).startswith("error: "):
                    self.offset = m.end()
                    # A refusal, or a line the engine was not sent.
                    raise first_sound.RunError(f"the peer refused {line[:80]!r}: {m.group(2)[-200:]}")
            time.sleep(0.02)
        raise first_sound.RunError(f"the peer did not answer {line!r}")

    def meters(self):
        at, text = self.send("meters")
        levels = {}
        for name, left, right in re.findall(r" (\w+) (\S+) (\S+)(?:,|$)", text[len("meters:"):]):
            levels[name] = tuple(float(v) if v != "none" else float("nan") for v in (left, right))
        return at, levels

    def get(self, obj, member):
        _, text = self.send(f"get {obj} {member}")
        return text.rsplit(" = ", 1)[1]


def matches(expected, got):
    if got is None:
        return False
    if expected is None:
        return all(not v > SILENT_DB for v in got if not math.isnan(v)) and not any(math.isnan(v) for v in got)
    return all(abs(v - expected) <= TOLERANCE_DB for v in got)


def settle(commands, expected, seconds=5):
    """Polls the meters until every expected one matches; returns (time,
    levels, True) or the last reading with False."""
    deadline = time.monotonic() + seconds
    while True:
        at, levels = commands.meters()
        if all(matches(want, levels.get(name)) for name, want in expected.items()):
            return at, levels, True
        if time.monotonic() > deadline:
            return at, levels, False
        time.sleep(0.05)


def stays_unwritten(commands, name, hold=0.5, seconds=5):
    """Refills the meter's record and polls it for hold seconds; true once it
    stayed unwritten that long (retried until seconds have passed: the
    engine may write once more before an edit reaches it)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        commands.send(f"reset-meter {name}")
        end = time.monotonic() + hold
        written = False
        while time.monotonic() < end and not written:
            _, levels = commands.meters()
            written = not all(math.isnan(v) for v in levels.get(name, (0.0, )))
            time.sleep(0.05)
        if not written:
            return True
    return False


def describe(expected):
    return ", ".join(f"{k} {'silent' if v is None else f'{v:.2f}'}" for k, v in expected.items())


def added_track(document):
    """The audio track copied as a new track "Added" at unity volume on the
    same input, without sends, its ids moved by ADDED_ID_OFFSET."""
    group = document["data"]["track_group(1245)"]["data"]
    track = copy.deepcopy(group["owned_main_tracks(2731)"][0])
    ids = set()

    def collect(o):
        if isinstance(o, dict):
            if "object_id" in o:
                ids.add(o["object_id"])
            for v in o.values():
                collect(v)
        elif isinstance(o, list):
            for v in o:
                collect(v)

    def move(o):
        if isinstance(o, dict):
            for k, v in list(o.items()):
                if k in ("object_id", "managed_object_ID(14)") or (k == "object_ref" and v in ids):
                    o[k] = v + ADDED_ID_OFFSET
                else:
                    move(v)
        elif isinstance(o, list):
            for v in o:
                move(v)

    data = track["data"]
    data["mixer(357)"]["data"]["sends(165)"] = []
    collect(track)
    move(track)
    # A new object's JSON names objects of its own only: the source is set
    # once the track is in.
    del data["track_source(2198)"]["data"]["engine_source(4501)"]
    data["displayed_title(2184)"] = "Added"
    data["track_id(2641)"] = "30000000-0000-4000-8000-000000000002"
    data["mixer(357)"]["data"]["volume(420)"]["data"]["value(712)"] = 1.0
    data["mixer(357)"]["data"]["vu_meter(423)"]["data"]["engine_analysis_helper(3595)"]["data"][
        "shared_memory_id(3595)"] = -1
    return track


DEVICE_ID = 2000
DEVICE_METER = DEVICE_ID + 3


def meter_helper(object_id):
    return {
        "class": "zorva_core.engine_shared_memory_helper(757)", "object_id": object_id, "data": {
            "managed_object_ID(14)": object_id, "should_be_updated_by_engine(1975)": True,
            "shared_memory_id(3595)": -1
        }
    }


def empty_device():
    """A native device without contents (only its dry path runs: the
    identity), enabled, with an output meter of its own."""

    def obj(cls, i, data=None):
        return {"class": cls, "object_id": i, "data": dict({"managed_object_ID(14)": i}, **(data or {}))}

    return obj(
        "zorva_core.native_device(163)", DEVICE_ID, {
            "device_type(895)": 0,
            "has_audio_input(2109)": True,
            "has_audio_output(2110)": True,
            "effective_active(5343)": True,
            "enabled(405)": obj("zorva_core.device_enabled_value_atom(1497)", DEVICE_ID + 1, {"value(210)": True}),
            "output_meter(2031)": obj(
                "zorva_core.device_chain_meter(559)", DEVICE_ID + 2, {
                    "vu_meter(2027)": obj("zorva_core.vu_meter_atom(40)", DEVICE_METER,
                                          {"engine_analysis_helper(3595)": meter_helper(DEVICE_ID + 4)}),
                    "note_trigger_led(2028)": obj("zorva_core.note_led_atom(558)", DEVICE_ID + 5)
                })
        })


def runs(peaks, lo, hi, fits):
    """The runs of consecutive windows in peaks[lo:hi] that fit, as (start,
    length)."""
    found, start = [], None
    for i in range(lo, hi + 1):
        if i < hi and fits(peaks[i]):
            start = i if start is None else start
        elif start is not None:
            found.append((start, i - start))
            start = None
    return found


def check_recording(run, path, steps, failures):
    """Each settled stretch of the master in the recording, in 10 ms windows.
    The recording's clock is set against the peer's at the mute's silence;
    each stretch is then looked for on its own, within SEARCH_S of where the
    peer's time stamps put it, as a run of windows as long as the stretch
    whose peaks all lie within the tolerance of its level (or below the
    silence). An xrun shifts the recording against the peer's clock: it
    moves the later stretches within their search, not out of their check,
    while a stretch at any other level still fails."""
    left, right = first_sound.deinterleave(first_sound.read_floats(path), 2)
    window = 480
    peaks = [db(max(max(abs(v) for v in left[i:i + window]), max(abs(v) for v in right[i:i + window])))
             for i in range(0, len(left) - window + 1, window)]
    # The recording starts silent (the project connects while it runs): the
    # mute's silence is the first after the loaded level has sounded.
    loaded = steps[0]["expected"]["Master"]
    sounding = next((i for i, p in enumerate(peaks) if abs(p - loaded) <= TOLERANCE_DB), None)
    first_silent = None if sounding is None else next(
        (i for i in range(sounding, len(peaks)) if peaks[i] < SILENT_DB), None)
    mute = next((s for s in steps if s["name"] == "mute the audio track"), None)
    if first_silent is None or mute is None:
        failures.append("recording: the mute's silence is not in it")
        return
    # Recording seconds = monotonic seconds - origin (at the mute).
    origin = mute["sent"] - first_silent * window / 48000.0
    search = int(SEARCH_S * 48000 / window)
    checked = 0
    for step in steps:
        start = step["settled"] + 0.05 - origin
        end = step["until"] - 0.05 - origin
        lo, hi = int(math.ceil(start * 48000 / window)), int(end * 48000 / window)
        need = hi - lo
        if lo < 0 or hi > len(peaks) or need < 3:
            print(f"--- recording: {step['name']}: outside the recording or too short")
            continue
        want = step["expected"]["Master"]
        if want is None:
            fits = lambda p: p < SILENT_DB
        else:
            fits = lambda p, want=want: abs(p - want) <= TOLERANCE_DB
        found = runs(peaks, max(0, lo - search), min(len(peaks), hi + search), fits)
        # The placement of the stretch in each long enough run nearest to
        # where the time stamps put it.
        places = [min(max(lo, s), s + n - need) for s, n in found if n >= need]
        checked += 1
        if places:
            at = min(places, key=lambda p: abs(p - lo))
            stretch = peaks[at:at + need]
            print(f"--- recording: {step['name']}: {min(stretch):.2f}..{max(stretch):.2f} dBFS over "
                  f"{need * window / 48000:.2f} s, {(at - lo) * window / 48.0:+.0f} ms from the time stamps, "
                  f"master {describe({'Master': want})}")
            continue
        stretch = peaks[lo:hi]
        longest = max((n for _, n in found), default=0)
        failures.append(f"recording: {step['name']}: no {need * window / 48000:.2f} s at "
                        f"{describe({'Master': want})} within {SEARCH_S} s of its time stamps "
                        f"(at them {min(stretch):.2f}..{max(stretch):.2f} dBFS; longest run "
                        f"{longest * window / 48000:.2f} s)")
    if checked < len(steps) // 2:
        failures.append(f"recording: only {checked} of {len(steps)} stretches checked")


def run_edits(run, failures):
    failed_before = len(failures)
    project = os.path.join(run.args.data, "e2e-audio-document.json")
    with open(project) as f:
        document = json.load(f)
    fifo = run.path("commands.fifo")
    os.mkfifo(fifo, 0o600)
    print(f"--- the peer serves {os.path.basename(project)} as project 1 and reads edits from a FIFO")
    peer, port = run.start_peer("edits-peer", [
        "--project", "1=" + project, "--activate", "1", "--activate-on-signal", "--project-memory", "1", "--commands",
        "1=" + fifo
    ])
    engine = run.start_engine(port, "edits-engine")
    run.wait_device_opened("edits-peer", "edits-engine.err")
    # The edits take about 8 s under AddressSanitizer; stretches past the
    # recording's end are left out of its check.
    seconds = 20
    probe = run.start_inputs_probe("edits-probe", seconds, LEVEL_DB, run.path("edits.f32"), name="probe", wait=False)
    run.activate_project(peer, "edits-peer")
    commands = Commands(run, fifo)
    levels = Levels()
    steps = []

    def step(name, lines, change=None):
        sent = None
        for line in lines:
            at, _ = commands.send(line)
            sent = sent or at
        if change:
            change(levels)
        expected = levels.expected()
        at, got, ok = settle(commands, expected)
        shown = ", ".join(f"{k} {v[0]:.2f}" for k, v in got.items())
        print(f"--- {name}: {shown} (closed form {describe(expected)})")
        if not ok:
            failures.append(f"{name}: meters {shown}, not {describe(expected)} within {TOLERANCE_DB} dB")
        if steps:
            steps[-1]["until"] = sent
        steps.append({"name": name, "sent": sent, "settled": at, "until": at, "expected": expected})
        time.sleep(0.3)

    try:
        step("as loaded", ["meters"])
        step("mute the audio track", ["set Audio.mixer.mute value true"],
             lambda s: setattr(s, "audio_muted", True))
        step("unmute it", ["set Audio.mixer.mute value false"], lambda s: setattr(s, "audio_muted", False))
        step("solo the return", ["set Return.mixer solo true", "set Audio.mixer muted_by_solo_in_place true"],
             lambda s: (setattr(s, "return_soloed", True), setattr(s, "audio_solo_muted", True)))
        step("mute the soloed return", ["set Return.mixer.mute value true"],
             lambda s: setattr(s, "return_muted", True))
        step("solo_as_cue on", [f"set {DOCUMENT} solo_as_cue true"], lambda s: setattr(s, "solo_as_cue", True))
        step("solo_as_cue off", [f"set {DOCUMENT} solo_as_cue false"], lambda s: setattr(s, "solo_as_cue", False))
        step("unmute and unsolo the return", [
            "set Return.mixer.mute value false", "set Return.mixer solo false",
            "set Audio.mixer muted_by_solo_in_place false"
        ], lambda s: (setattr(s, "return_muted", False), setattr(s, "return_soloed", False),
                      setattr(s, "audio_solo_muted", False)))
        step("send amount 0.25", ["set 46 value 0.25"], lambda s: setattr(s, "send", 0.25))
        step("send amount 0.5", ["set 46 value 0.5"], lambda s: setattr(s, "send", 0.5))
        step("an empty device inserted on the audio track", [
            "insert Audio.device_chain devices 0 " + json.dumps(empty_device(), separators=(",", ":")),
            f"insert Audio.device_chain playback_devices 0 @{DEVICE_ID}"
        ], lambda s: setattr(s, "device", True))
        step("the device removed", ["remove Audio.device_chain playback_devices 0", "remove Audio.device_chain devices 0"],
             lambda s: setattr(s, "device", False))
        # The track's levels are the same with or without the identity: the
        # removed device's own meter shows that it left the chain.
        unwritten = stays_unwritten(commands, f"meter{DEVICE_METER}")
        print(f"--- the removed device's meter {'stays unwritten' if unwritten else 'is still written'}")
        if not unwritten:
            failures.append(f"the device removed: the engine still writes its meter meter{DEVICE_METER}")
        added = added_track(document)
        added_id = added["object_id"]
        added_post_fader = added["data"]["post_fader_source_with_delay(6297)"]["object_id"]
        added_source = added["data"]["track_source(2198)"]["object_id"]
        step("a new track made live", [
            f"insert {TRACK_GROUP} owned_main_tracks end " + json.dumps(added, separators=(",", ":")),
            f"insert {TRACK_GROUP} tracks end @{added_id}", f"insert {MASTER_TRACK} prerequisite_tracks end @{added_id}",
            f"insert {MASTER_INPUT} sources end @{added_post_fader}", f"set {added_source} engine_source @22"
        ], lambda s: setattr(s, "added", True))
        step("removeAllSends", ["remove-all Audio.mixer sends"], lambda s: setattr(s, "sends", False))
        steps[-1]["until"] = commands.meters()[0]

        print("--- monitor follows arm once auto_monitor is on")
        commands.send(f"set {AUDIO_TRACK} auto_monitor true")
        for arm in ("false", "true", "false", "true"):
            commands.send(f"set {AUDIO_TRACK} arm {arm}")
            deadline = time.monotonic() + 5
            monitor = commands.get(AUDIO_TRACK, "monitor")
            while monitor != arm and time.monotonic() < deadline:
                time.sleep(0.05)
                monitor = commands.get(AUDIO_TRACK, "monitor")
            print(f"--- arm {arm}: the mirror's monitor {monitor}")
            if monitor != arm:
                failures.append(f"arm {arm}: the engine did not write monitor {arm} back (the mirror has {monitor})")

        bad = "set Audio.mixer.mute value maybe"
        try:
            commands.send(bad, answer="error: " + bad)
        except first_sound.RunError:
            failures.append("a bad command line was not reported")
        if commands.get("Audio.mixer.mute", "value") != "false":
            failures.append(f"{bad!r} changed the mute")
    finally:
        commands.close()
        os.unlink(fifo)  # a FIFO is no log to keep

    code = first_sound.end(probe, seconds + 30)
    if code != 0:
        failures.append(f"the probe ended with {code}")
    peer_code, engine_code = run.end_project("live edits", peer, engine, "edits-engine", failures,
                                             "the engine did not disconnect from project 1")
    with open(run.path("edits-steps.json"), "w") as f:
        json.dump(steps, f, indent=1)  # the stretches' times, kept with the recording
    if code == 0:
        check_recording(run, run.path("edits.f32"), steps, failures)
    print(f"--- the engine ended with {engine_code}, the peer with {peer_code}")
    if engine_code != 0 or peer_code != 0:
        failures.append(f"live edits: the engine ended with {engine_code}, the peer with {peer_code}")
    if len(failures) > failed_before and run.args.quiet:
        for leaf in ("edits-engine.out", "edits-engine.err", "edits-peer.out", "edits-peer.err"):
            print(f"--- {leaf}")
            print(first_sound.read_text(run.path(leaf)))
