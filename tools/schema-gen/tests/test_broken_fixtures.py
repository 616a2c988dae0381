"""Every broken fixture is refused with exactly the faults its '# ERROR:'
markers name, each at the marked file and line."""

import unittest

from schema import SchemaError, load

from .support import FIXTURES, expected_markers

BROKEN = FIXTURES / "broken"


class BrokenFixturesTest(unittest.TestCase):
    def test_each_fixture_reports_its_marked_faults(self):
        cases = sorted(p for p in BROKEN.iterdir() if p.is_dir() or p.suffix == ".schema")
        self.assertTrue(cases)
        for case in cases:
            with self.subTest(case=case.name):
                expected = expected_markers(case)
                self.assertTrue(expected, "a broken fixture marks its faults")
                with self.assertRaises(SchemaError) as raised:
                    load([str(case)])
                got: dict[tuple[str, int], list[str]] = {}
                for d in raised.exception.diagnostics:
                    got.setdefault((d.loc.path, d.loc.line), []).append(d.message)
                for place, messages in got.items():
                    self.assertIn(place, expected, f"unexpected fault at {place[0]}:{place[1]}: {messages}")
                    for message in messages:
                        self.assertTrue(
                            any(part in message for part in expected[place]),
                            f"{place[0]}:{place[1]}: {message!r} matches none of {expected[place]}",
                        )
                for place, parts in expected.items():
                    for part in parts:
                        self.assertTrue(
                            any(part in m for m in got.get(place, [])),
                            f"{place[0]}:{place[1]}: no fault reported containing {part!r} (got {got.get(place)})",
                        )


if __name__ == "__main__":
    unittest.main()
