"""Hostile input in the end-to-end run (a run function of e2e.py).

The peer serves testing/data/e2e-hostile-document.json (the end-to-end
document with a hardware source "Wide In" and a hardware destination "Wide
Out" of 12 routing bytes each, and shared-memory helpers on the input meters
of the audio and the return track) as project 1, with the project's shared
memory and `vantor-peer --hostile 1`: once engine_connected arrives it sends
a record past its chunk, a header past its chunk, a short record, preview key
200 and a crash request (testing/peer/HostileInputs.h), each over the link,
while the probe plays 1 kHz at -12 dBFS into In-L/R and records Main-L/R.

The engine starts without VANTOR_ALLOW_CRASH_REQUESTS, so the crash request
meets the default policy.

Checks: the engine logs each case (its own line on its error stream; the
short record's line names the handle the peer logged); the short record and
the guard record the peer put right behind it keep their 0xFF fill; after
the build and after every case the well-formed tracks' meters read their
closed-form peaks within 0.1 dB; from the project's first sound to the end
of the recording, every 50 ms of Main-L/R peaks at the master meter's level
within 0.1 dB; the probe counts no xrun (counted, not failed, when the
engine is a sanitizer build); the engine disconnects, ends with 0 and leaves
the JACK server clean.
"""

import math
import mmap
import os
import re
import signal

import e2e
import first_sound

RECORD_SECONDS = 8
WINDOW = 2400  # 50 ms

# The engine's line for each case, and for the routings read at the build.
ENGINE_LINES = {
    "12 routing bytes (source)":
    "engine_hardware_audio_source: channel_routing holds 12 channels, the first 8 are used",
    "12 routing bytes (destination)":
    "engine_hardware_audio_destination: channel_routing holds 12 channels, the first 8 are used",
    "record past its chunk":
    "Shared-memory handle 262128 names no record: the record at offset 262128 (64 bytes) does not fit chunk 0 "
    "of 262144 bytes",
    "header past its chunk":
    "Shared-memory handle 16777208 names no record: the header at offset 16777208 lies past chunk 0 of 262144 bytes",
    "short record":
    "Shared-memory handle {short}: its record of 8 bytes is shorter than the 24 to write; nothing is written",
    "preview key 200":
    "Preview note player: a note call with key 200 outside 0 to 127 was dropped",
    "crash request":
    "Document root: crash request ignored",
}
CASES = ["record past its chunk", "header past its chunk", "short record", "preview key 200", "crash request"]
# The cases after which the short record and the guard record behind it are
# checked as the peer filled them.
GUARDED = CASES[CASES.index("short record"):]


def sanitizer_build(path):
    """Whether the program carries a sanitizer's run-time (its xruns are
    counted, not failed)."""
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as program:
        return any(program.find(mark) >= 0 for mark in (b"__asan_init", b"__tsan_init", b"__rtsan_"))


def check_meters(log, when, failures):
    """The well-formed tracks' meters as the peer read them at `when`."""
    expected = e2e.audio_document_meters()
    got = {
        m.group(1): (float(m.group(2)), float(m.group(3)))
        for m in re.finditer(
            rf"^peer: hostile: after {re.escape(when)}: meter (\w+): peak (-?[0-9.]+|-inf) dBFS, (-?[0-9.]+|-inf) dBFS$",
            log, re.M)
    }
    for name, peak in expected.items():
        want = 20 * math.log10(peak)
        value = got.get(name)
        if value is None or any(not abs(g - want) <= 0.1 for g in value):
            failures.append(f"hostile: after {when}: meter {name} {value} dBFS, not {want:.2f} dBFS within 0.1 dB")
    print(f"--- after {when}: " + ", ".join(f"{name} {got.get(name)}" for name in expected))


def check_recording(path, master, failures):
    """From the first sound on, every window of each channel peaks at the
    master meter's level."""
    left, right = first_sound.deinterleave(first_sound.read_floats(path), 2)
    for name, channel, level in (("Main-L", left, master[0]), ("Main-R", right, master[1])):
        onset = next((i for i, v in enumerate(channel) if abs(v) > 1e-3), None)
        if onset is None:
            failures.append(f"hostile: {name} stayed silent")
            continue
        start = onset + 4800  # past the first 100 ms
        peaks = [
            first_sound.db(max(abs(v) for v in channel[at:at + WINDOW]))
            for at in range(start, len(channel) - WINDOW + 1, WINDOW)
        ]
        off = [(i, p) for i, p in enumerate(peaks) if not abs(p - level) <= 0.1]
        print(f"--- recording {name}: {len(peaks)} windows of 50 ms from {onset / first_sound.RATE:.2f} s, "
              f"peaks {min(peaks, default=float('nan')):.2f} to {max(peaks, default=float('nan')):.2f} dBFS, "
              f"master meter {level:.2f} dBFS")
        if len(peaks) < 40:
            failures.append(f"hostile: {name}: only {len(peaks)} windows of sound recorded")
        if off:
            i, p = off[0]
            failures.append(f"hostile: {name}: {len(off)} windows off the master meter's {level:.2f} dBFS, the first "
                            f"{p:.2f} dBFS at {(start + i * WINDOW) / first_sound.RATE:.2f} s")


def run_hostile(run, failures):
    project = os.path.join(run.args.data, "e2e-hostile-document.json")
    print(f"--- hostile: the peer serves {os.path.basename(project)} as project 1 and sends it hostile input")
    peer, port = run.start_peer("hostile-peer", [
        "--project", "1=" + project, "--activate", "1", "--activate-on-signal", "--project-memory", "1", "--hostile",
        "1"
    ])
    # The default crash policy is under test, whatever the caller exported.
    engine = run.start_engine(port, "hostile-engine", without=("VANTOR_ALLOW_CRASH_REQUESTS", ))
    logs = ("hostile-engine.out", "hostile-engine.err", "hostile-peer.out", "hostile-peer.err", "hostile-probe.out")
    try:
        run.wait_device_opened("hostile-peer")
        probe = run.start_inputs_probe("hostile-probe", RECORD_SECONDS, e2e.LEVEL_DB, run.path("hostile-main.f32"))
        peer.send_signal(signal.SIGUSR2)
        if not first_sound.wait_for("peer: hostile: done", run.path("hostile-peer.out"), 30):
            raise first_sound.RunError("the peer did not send every hostile case")
        if probe.poll() is not None:
            failures.append("hostile: the recording ended before the last case had acted")
        print("--- hostile: every case sent")
        code = first_sound.end(probe, 60)
        probe_out = first_sound.read_text(run.path("hostile-probe.out"))
        if code != 0:
            failures.append(f"hostile: the probe ended with {code}: {probe_out.strip()}")
        peer_code, engine_code = run.end_project("hostile", peer, engine, "hostile-engine", failures,
                                                 "hostile: the engine did not disconnect from project 1")

        err = first_sound.read_text(run.path("hostile-engine.err"))
        log = first_sound.read_text(run.path("hostile-peer.out"))
        short = re.search(r"^peer: hostile: short record is handle (\d+)$", log, re.M)
        if short is None:
            failures.append("hostile: the peer did not log the short record's handle")
        for case, line in ENGINE_LINES.items():
            if "{short}" in line:
                if short is None:
                    continue
                line = line.format(short=short.group(1))
            found = line in err
            print(f"--- {case}: {'logged' if found else 'NOT logged'}")
            if not found:
                failures.append(f"hostile: {case}: the engine did not log {line!r}")
        for bad in ("AddressSanitizer", "UndefinedBehaviorSanitizer", "runtime error:", "ThreadSanitizer",
                    "RealtimeSanitizer"):
            if bad in err:
                failures.append(f"hostile: the engine's error stream holds {bad!r}")
        for case in CASES:
            if f"peer: hostile: {case} sent\n" not in log:
                failures.append(f"hostile: {case}: not sent")
        for case in GUARDED:
            if f"peer: hostile: after {case}: short record and guard unchanged\n" not in log:
                failures.append(f"hostile: after {case}: the short record or the guard record behind it changed "
                                "(or was not checked)")
        for when in ["engine_connected"] + CASES:
            check_meters(log, when, failures)
        master = re.search(r"^peer: meter Master: peak (-?[0-9.]+|-inf) dBFS, (-?[0-9.]+|-inf) dBFS", log, re.M)
        if code == 0 and master:
            check_recording(run.path("hostile-main.f32"), (float(master.group(1)), float(master.group(2))), failures)
        elif code == 0:
            failures.append("hostile: no master meter summary in the peer's log")
        xruns = re.search(r"^xruns (\d+)$", probe_out, re.M)
        tolerated = sanitizer_build(run.args.engine)
        print(f"--- hostile: the probe counted {xruns.group(1) if xruns else None} xruns"
              f"{' (a sanitizer build: not failed)' if tolerated else ''}")
        if code == 0 and (xruns is None or (int(xruns.group(1)) != 0 and not tolerated)):
            failures.append(f"hostile: the probe counted {xruns.group(1) if xruns else None} xruns")
        print(f"--- hostile: the engine ended with {engine_code}, the peer with {peer_code}")
        if engine_code != 0 or peer_code != 0:
            failures.append(f"hostile: the engine ended with {engine_code}, the peer with {peer_code}")
    except first_sound.RunError:
        print_logs(run, logs)
        raise
    if any(f.startswith("hostile") for f in failures) or not run.args.quiet:
        print_logs(run, logs)


def print_logs(run, leaves):
    for leaf in leaves:
        print(f"--- {leaf}")
        print(first_sound.read_text(run.path(leaf)), end="")
