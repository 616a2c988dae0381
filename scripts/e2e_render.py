"""The test render of the end-to-end document on JACK (a run of e2e.py).

The end-to-end document with its transport playing (a copy in the run's
folder, is_playing set: the transport plays from beat 0 as the project
connects). With the probe playing 1 kHz at -12 dBFS into In-L/R and
recording Main-L/R, the peer (vantor-peer --render-for-test) asks project
1's engine, once engine_connected has come, for three renders to refused
paths (a relative one, a symbolic link, a directory) and then for beats 0-8
into render.wav in the run's folder. Each must be answered with
engine_finished_test_rendering; the refused ones are logged by the engine
and write nothing (no file behind the link, no temporary file).

`sox --i` must find 24 channels (the device's 256 outputs, held to a sample
block's channels), 48000 Hz and 16 bits; the render runs from where the
transport is to the block past beat 8, so its frames and the frames the
project played before it (from the signal's arrival to the silence in the
recording) must make the 192,000 frames of 8 beats at 120 bpm, within a
block of each end. `sox -n stat` must find the master's closed-form RMS on
the first two channels and exact silence on the others: the render's blocks
run on the engine's model thread, where the device's inputs read zeros
(JACK's buffers belong to its own cycle), so the audio track carries nothing
and the render holds the sine track, its send to the return and the drums.
JACK's cycles meanwhile carry silence: the recording holds a run of exact
zeros after the signal came through; afterwards the engine plays on (the
recording's last second at the master's closed-form RMS, the audio track
included).
"""

import json
import math
import os
import re
import subprocess
import time

import first_sound

BEATS = 8
TEMPO = 120.0
CHANNELS = 24
RECORD_SECONDS = 12
FINISHED = "project 1: invoked engine_finished_test_rendering()"


def sox_info(path):
    """sox --i's fields of a file, by name."""
    text = subprocess.run(["sox", "--i", path], capture_output=True, text=True).stdout
    return {m.group(1).strip(): m.group(2).strip() for m in re.finditer(r"^([A-Za-z ]+?)\s*:\s*(.*)$", text, re.M)}


def sox_stat(path, *effects):
    """sox -n stat's values by name (it writes them to standard error), after
    the effects given (e.g. remix 1: the first channel alone)."""
    text = subprocess.run(["sox", path, "-n", *effects, "stat"], capture_output=True, text=True).stderr
    values = {}
    for m in re.finditer(r"^([A-Za-z ()]+?):\s+(-?[0-9.]+)\s*$", text, re.M):
        values[m.group(1).strip()] = float(m.group(2))
    return values


def longest_zero_run(channel, start):
    """Where the longest run of exact zeros from start begins, and its length."""
    best_start = best = run = 0
    for i in range(start, len(channel)):
        run = run + 1 if channel[i] == 0.0 else 0
        if run > best:
            best, best_start = run, i - run + 1
    return best_start, best


def run_render(run, failures):
    link = run.path(os.path.join("render", "link.wav"))
    try:
        render_run(run, failures)
    finally:
        # A dangling link stops the copy of the run's folder (--keep).
        if os.path.lexists(link):
            os.remove(link)


def render_run(run, failures):
    import e2e  # the document's levels; e2e.py is the main module that lists this run
    with open(os.path.join(run.args.data, "e2e-document.json")) as f:
        document = json.load(f)
    document["data"]["transport(3033)"]["data"]["is_playing(536)"] = True
    project = run.path("playing-document.json")
    with open(project, "w") as f:
        json.dump(document, f)
    folder = run.path("render")
    os.makedirs(folder)
    os.makedirs(os.path.join(folder, "a-folder"))
    elsewhere = os.path.join(folder, "elsewhere.wav")
    link = os.path.join(folder, "link.wav")
    os.symlink(elsewhere, link)
    target = os.path.join(folder, "render.wav")
    refused = ["relative.wav", link, os.path.join(folder, "a-folder")]
    renders = []
    for path in refused:
        renders += ["--render-for-test", f"1,{path},0,{BEATS}"]
    renders += ["--render-for-test", f"1,{target},0,{BEATS}"]
    print("--- the peer serves the end-to-end document, its transport playing, as project 1 and asks for "
          "four test renders")
    peer, port = run.start_peer("render-peer", ["--project", "1=" + project, "--activate", "1", "--activate-on-signal",
                                                "--project-memory", "1"] + renders)
    engine = run.start_engine(port, "render-engine")
    run.wait_device_opened("render-peer", "render-engine.err")
    print(f"--- the probe plays 1 kHz at {e2e.LEVEL_DB:g} dBFS into In-L/R and records Main-L/R "
          f"for {RECORD_SECONDS} s")
    probe = run.start_inputs_probe("render-probe", RECORD_SECONDS, e2e.LEVEL_DB, run.path("render-main.f32"))
    run.activate_project(peer, "render-peer", ("render-engine.err", ))
    deadline = time.monotonic() + 60
    while (first_sound.read_text(run.path("render-peer.out")).count(FINISHED) < len(refused) + 1 and
           time.monotonic() < deadline):
        time.sleep(0.1)
    log = first_sound.read_text(run.path("render-peer.out"))
    finished = log.count(FINISHED)
    print(f"--- engine_finished_test_rendering arrived {finished} times")
    if finished != len(refused) + 1:
        failures.append(f"engine_finished_test_rendering arrived {finished} times, not {len(refused) + 1}")

    code = first_sound.end(probe, 60)
    probe_out = first_sound.read_text(run.path("render-probe.out")) + first_sound.read_text(run.path("render-probe.err"))
    if code != 0:
        failures.append(f"the render's probe ended with {code}: {probe_out.strip()}")
    peer_code, engine_code = run.end_project("test render", peer, engine, "render-engine", failures,
                                             "the engine did not disconnect from project 1 after the render")
    if engine_code != 0 or peer_code != 0:
        failures.append(f"the render's engine ended with {engine_code}, its peer with {peer_code}")

    # The refused paths: logged, nothing written.
    errors = first_sound.read_text(run.path("render-engine.err"))
    for path in refused:
        line = re.search(r"^Test render to " + re.escape(path) + r" failed: (.*)$", errors, re.M)
        print(f"--- refused {path}: {line.group(1) if line else 'not logged'}")
        if line is None:
            failures.append(f"the refused render to {path} was not logged")
    if os.path.lexists(elsewhere):
        failures.append("the render through the link wrote its target")
    # The engine runs in the run's folder.
    written = [leaf for leaf in os.listdir(run.work) if leaf.startswith("relative.wav")]
    if written:
        failures.append(f"the relative render wrote {written} in the engine's folder")
    left = sorted(os.listdir(folder))
    if left != ["a-folder", "link.wav", "render.wav"] or os.listdir(os.path.join(folder, "a-folder")):
        failures.append(f"the render folder holds {left}, not the folder, the link and render.wav alone")
    if not os.path.isfile(target):
        failures.append("render.wav was not written: " + "; ".join(re.findall(r"^Test render.*$", errors, re.M)))
        return

    check_render(run, failures, target, code == 0, probe_out)


def check_render(run, failures, target, recorded, probe_out):
    import e2e
    info = sox_info(target)
    samples = re.match(r"\d+:\d+:[0-9.]+ = (\d+) samples", info.get("Duration", ""))
    frames = int(samples.group(1)) if samples else -1
    print(f"--- sox --i: {info.get('Channels')} channels, {info.get('Sample Rate')} Hz, {info.get('Precision')}, "
          f"{frames} frames")
    if (info.get("Channels") != str(CHANNELS) or info.get("Sample Rate") != str(first_sound.RATE) or
            info.get("Precision") != "16-bit"):
        failures.append(f"render.wav: {info}, not {CHANNELS} channels, {first_sound.RATE} Hz, 16-bit")
    # The input bus reads zeros while the render runs: the master holds the
    # sine track with its send to the return and the drums.
    sine = 10 ** (e2e.TRACK_DB / 20) * e2e.PAN
    send_return = sine * e2e.SEND * e2e.PAN
    drums = 10 ** (e2e.DRUMS_DB / 20) * e2e.PAN
    rendered = 20 * math.log10(e2e.PAN * math.sqrt(((sine + send_return)**2 + drums**2) / 2))
    for name, channel in (("Main-L", "1"), ("Main-R", "2")):
        stat = sox_stat(target, "remix", channel)
        level = stat.get("RMS     amplitude", stat.get("RMS amplitude"))
        got = 20 * math.log10(level) if level else float("-inf")
        print(f"--- sox -n stat, {name}: RMS {got:.2f} dBFS, closed form {rendered:.2f} dBFS (no input)")
        if not abs(got - rendered) <= 0.1:
            failures.append(f"render.wav {name}: RMS {got:.2f} dBFS, not {rendered:.2f} dBFS")
    others = sox_stat(target, "remix", f"3-{CHANNELS}")
    print(f"--- sox -n stat, channels 3-{CHANNELS}: maximum amplitude {others.get('Maximum amplitude')}")
    if others.get("Maximum amplitude") != 0.0 or others.get("Minimum amplitude") != 0.0:
        failures.append(f"render.wav's channels 3-{CHANNELS} are not silent: {others}")
    if not recorded:
        return

    left_channel, right_channel = first_sound.deinterleave(first_sound.read_floats(run.path("render-main.f32")), 2)
    master = 20 * math.log10(e2e.expected_meters()["Master"][1])
    want = int(BEATS * 60.0 / TEMPO * first_sound.RATE)
    for name, channel in (("Main-L", left_channel), ("Main-R", right_channel)):
        heard = next((i for i, v in enumerate(channel) if abs(v) > 0.01), None)
        gap_start, gap = longest_zero_run(channel, heard) if heard is not None else (0, 0)
        played = gap_start - heard if heard is not None else 0
        level = first_sound.db(first_sound.rms(channel[-first_sound.RATE:]))
        print(f"--- recording {name}: {played} frames played before the render, then {gap} frames of exact "
              f"silence; {played} + {frames} rendered = {played + frames} frames, {want} for {BEATS} beats at "
              f"{TEMPO:g} bpm; the last second's RMS {level:.2f} dBFS, closed form {master:.2f} dBFS")
        if gap < 2 * first_sound.PERIOD:
            failures.append(f"recording {name}: no silence of two cycles while the engine rendered ({gap} frames)")
        elif not abs(played + frames - want) <= 2 * first_sound.PERIOD:
            failures.append(f"render.wav: {frames} frames after {played} played, not {want} in all "
                            f"within a block of each end")
        if not abs(level - master) <= 0.1:
            failures.append(f"recording {name}: the last second's RMS is {level:.2f} dBFS after the render, "
                            f"not {master:.2f} dBFS")
    xruns = re.search(r"^xruns (\d+)$", probe_out, re.M)
    print(f"--- the render's probe saw {xruns.group(1) if xruns else '?'} xruns")
