"""The recording made again after xruns, as first_sound.py and e2e.py share
it: the attempts, the lines they print and the failures left, without JACK
(the end-to-end recording runs against a scripted run and probe); and the
status-record check of first_sound.py against the peer's summary line."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import e2e  # noqa: E402
import first_sound  # noqa: E402


class RecordUntilNoXruns(unittest.TestCase):

    def attempts(self, results, attempts=3):
        """Runs the retry over the scripted (code, xruns) results; answers
        the attempts made, the answer and the printed lines."""
        made = []

        def record(attempt):
            made.append(attempt)
            return results[attempt - 1]

        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            answer = first_sound.record_until_no_xruns(record, attempts)
        return made, answer, out.getvalue().splitlines()

    def test_each_attempt_prints_its_count_and_a_clean_one_ends_the_retry(self):
        made, answer, lines = self.attempts([(0, 2), (0, 0), (0, 0)])
        self.assertEqual(made, [1, 2])
        self.assertEqual(answer, (0, 0))
        self.assertEqual(lines, ["--- attempt 1: the probe counted 2 xruns: recording again",
                                 "--- attempt 2: the probe counted 0 xruns"])

    def test_the_last_attempts_xruns_are_answered(self):
        cases = {
            "xruns every time": ([(0, 1), (0, 3), (0, 5)], [1, 2, 3], (0, 5)),
            "no count is not a clean run": ([(0, None), (0, None), (0, None)], [1, 2, 3], (0, None)),
            "a failed probe is not recorded again": ([(1, 4), (0, 0), (0, 0)], [1], (1, 4)),
            "the first clean": ([(0, 0), (0, 1), (0, 1)], [1], (0, 0)),
        }
        for name, (results, made_wanted, answer_wanted) in cases.items():
            with self.subTest(name):
                made, answer, lines = self.attempts(results)
                self.assertEqual(made, made_wanted)
                self.assertEqual(answer, answer_wanted)
                self.assertEqual(len(lines), len(made))
                self.assertFalse(lines[-1].endswith("recording again"))

    def test_xruns_fail_unless_tolerated_and_a_missing_count_always_fails(self):
        cases = [(0, False, []), (2, False, ["the probe counted 2 xruns"]), (2, True, []),
                 (None, True, ["the probe counted no xruns"]), (None, False, ["the probe counted no xruns"])]
        for xruns, tolerate, wanted in cases:
            with self.subTest(xruns=xruns, tolerate=tolerate):
                failures = []
                first_sound.check_xruns(xruns, tolerate, failures)
                self.assertEqual(failures, wanted)


class ScriptedProbe:

    def __init__(self, code):
        self.code = code

    def wait(self, seconds):
        return self.code


class ScriptedRun:
    """What e2e's recording uses of first_sound.Run: each probe writes the
    next scripted xrun count into probe.out; activations are counted."""

    def __init__(self, work, xruns, tolerate=False):
        self.work = work
        self.xruns = list(xruns)
        self.probes = 0
        self.activations = []
        self.args = type("Args", (), {"tolerate_xruns": tolerate})()

    def path(self, leaf):
        return os.path.join(self.work, leaf)

    def start_inputs_probe(self, leaf, seconds, level_db, out):
        with open(self.path(leaf + ".out"), "w") as f:
            f.write(f"frames {seconds * 48000}\nxruns {self.xruns[self.probes]}\n")
        self.probes += 1
        return ScriptedProbe(0)

    def activate_project(self, peer, peer_leaf, logs=()):
        self.activations.append(self.probes)


class EndToEndRecording(unittest.TestCase):

    def record(self, xruns, tolerate=False):
        with tempfile.TemporaryDirectory() as work:
            run = ScriptedRun(work, xruns, tolerate)
            failures = []
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                code = e2e.record_inputs(run, peer=None, failures=failures)
            return run, code, failures, out.getvalue()

    def test_a_probe_xrun_records_again_while_the_project_plays_on(self):
        run, code, failures, out = self.record([1, 0])
        self.assertEqual(code, 0)
        self.assertEqual(failures, [])
        self.assertEqual(run.probes, 2)
        self.assertEqual(run.activations, [1], "the project is made active once, while the first probe plays")
        self.assertIn("--- attempt 1: the probe counted 1 xruns: recording again\n", out)
        self.assertIn("--- attempt 2: the probe counted 0 xruns\n", out)

    def test_xruns_in_every_attempt_fail_once(self):
        run, code, failures, out = self.record([1, 2, 3])
        self.assertEqual(run.probes, 3)
        self.assertEqual(failures, ["the probe counted 3 xruns"])
        self.assertEqual(out.count("--- attempt "), 3)
        run, code, failures, out = self.record([1, 2, 3], tolerate=True)
        self.assertEqual(failures, [])


class StatusRecordCheck(unittest.TestCase):
    """The peer's status-record summary against its bounds: a sanitizer
    build tolerates the longest gap only, never a wrong rate."""

    def failures(self, changes, average, longest, tolerate_gaps):
        log = f"status record: {changes} changes, every {average} ms on average, at most {longest} ms apart\n"
        failures = []
        with contextlib.redirect_stdout(io.StringIO()):
            first_sound.check_status_record(log, failures, tolerate_gaps)
        return failures

    def test_the_bounds_with_and_without_tolerated_gaps(self):
        cases = [
            # changes, average, longest, tolerate gaps, fails
            (335, 15.3, 34.5, False, False),
            (366, 18.7, 112.0, False, True),
            (366, 18.7, 112.0, True, False),
            (366, 30.0, 40.0, True, True),
            (366, 5.0, 40.0, True, True),
            (20, 15.0, 40.0, True, True),
        ]
        for changes, average, longest, tolerate, fails in cases:
            with self.subTest(changes=changes, average=average, longest=longest, tolerate=tolerate):
                self.assertEqual(bool(self.failures(changes, average, longest, tolerate)), fails)

    def test_a_log_without_a_summary_fails_even_when_gaps_are_tolerated(self):
        failures = []
        with contextlib.redirect_stdout(io.StringIO()):
            first_sound.check_status_record("status record: 1 changes\n", failures, True)
        self.assertEqual(len(failures), 1)


if __name__ == "__main__":
    unittest.main()
