import subprocess
import sys
import unittest

from .support import TOOL

SCHEMAGEN = str(TOOL / "schemagen.py")


def run(*args):
    return subprocess.run(
        [sys.executable, SCHEMAGEN, *args], cwd=TOOL, capture_output=True, text=True, timeout=60
    )


class CommandLineTest(unittest.TestCase):
    def test_check_of_valid_schema_succeeds_with_a_summary(self):
        r = run("check", "tests/fixtures/good")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), "schemagen: ok: 2 modules, 11 classes, 3 enumerations, 8 values")
        self.assertEqual(r.stderr, "")

    def test_check_of_broken_schema_fails_naming_file_and_line(self):
        r = run("check", "tests/fixtures/broken/counts.schema")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(
            r.stderr.splitlines(),
            [
                "tests/fixtures/broken/counts.schema:2: module 'broken' states classes=2 but defines 1",
                "tests/fixtures/broken/counts.schema:2: module 'broken' states values=3 but defines 2",
                "tests/fixtures/broken/counts.schema:3: count 'enums' of module 'broken' is stated twice"
                " (also tests/fixtures/broken/counts.schema:2)",
                "schemagen: 3 error(s)",
            ],
        )
        self.assertEqual(r.stdout, "")

    def test_usage_errors(self):
        missing = run("check", "tests/fixtures/no-such-dir")
        self.assertEqual(missing.returncode, 2)
        self.assertIn("no such file or directory: tests/fixtures/no-such-dir", missing.stderr)
        empty = run("check", "schema/emit")
        self.assertEqual(empty.returncode, 2)
        self.assertIn("no *.schema files under schema/emit", empty.stderr)
        self.assertEqual(run("check").returncode, 2)
        self.assertEqual(run().returncode, 2)


if __name__ == "__main__":
    unittest.main()
