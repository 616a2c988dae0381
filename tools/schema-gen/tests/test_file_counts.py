"""The counts a file states over its own classes: what each count counts,
that only the file's own classes count, and that the head file's counts
stay the module's."""

import unittest

from .support import errors

HEAD = """module m model=m namespace=t::m
class base 16 abstract
  attr level 16 double
  rel part 17 one target=object ref=strong
end
"""
# Two classes: one abstract, a redefinition, two attributes of its own (one
# optional and forwarded), an optional one-to-many, and two operations with
# three parameters between them. The redefinition's optional flag is not
# counted: it is no member of the file's own.
PART = """module m
expect {counts}
class middle 20 : base abstract
  redefine attr level 16 double optional
  attr gain 21 double optional applied forward_apply
  rel items 22 many target=object singular=item ref=shared optional
  op ping 23 from_engine
    param a int32
    param b double
  end
end
class leaf 30 : middle
  attr label 31 string
  op reset 32 to_engine
    param all bool
  end
end
"""
RIGHT = {"classes": 2, "abstract": 1, "attributes": 2, "relationships": 1, "members": 3, "optional": 2,
         "forwarded": 1, "operations": 2, "parameters": 3, "redefinitions": 1}


def part(counts: dict[str, int]) -> str:
    return PART.replace("{counts}", " ".join(f"{k}={v}" for k, v in counts.items()))


class FileCountsTest(unittest.TestCase):
    def test_each_count_of_a_file_is_checked_over_its_own_classes(self):
        self.assertEqual(errors({"head.schema": HEAD, "leaf.schema": part(RIGHT)}), [])
        for key, right in RIGHT.items():
            with self.subTest(count=key):
                found = errors({"head.schema": HEAD,
                                "leaf.schema": part({**RIGHT, key: right + 1})})
                self.assertEqual(found, [f"leaf.schema:2: this file states {key}={right + 1} but its classes define {right}"])

    def test_a_file_without_an_expect_line_is_not_counted(self):
        other = "module m\nclass extra 40\n  attr x 41 int32\nend\n"
        files = {"head.schema": HEAD, "leaf.schema": part(RIGHT), "other.schema": other}
        self.assertEqual(errors(files), [])

    def test_the_head_file_states_the_modules_counts(self):
        head = HEAD.replace("model=m namespace=t::m\n",
                            "model=m namespace=t::m\nexpect classes=3 attributes=3 relationships=2 members=5 redefinitions=1\n"
                            "    optional=2 forwarded=1 operations=2 parameters=3 enums=0\n")
        self.assertEqual(errors({"head.schema": head, "leaf.schema": part(RIGHT)}), [])
        found = errors({"head.schema": head.replace("attributes=3", "attributes=2"),
                        "leaf.schema": part(RIGHT)})
        self.assertEqual(found, ["head.schema:2: module 'm' states attributes=2 but defines 3"])
        for stated, wrong, defined in (("members=5", "members=4", 5), ("optional=2", "optional=3", 2),
                                       ("forwarded=1", "forwarded=0", 1)):
            with self.subTest(count=wrong):
                found = errors({"head.schema": head.replace(stated, wrong), "leaf.schema": part(RIGHT)})
                self.assertEqual(found, [f"head.schema:2: module 'm' states {wrong} but defines {defined}"])

    def test_a_member_less_placeholder_left_beside_its_restatement_is_caught(self):
        # The file was transcribed with three members; one class of it is
        # still the empty entry, so the members it should hold are missing.
        placeholder = part(RIGHT).replace("  attr label 31 string\n", "")
        found = errors({"head.schema": HEAD, "leaf.schema": placeholder})
        self.assertIn("leaf.schema:2: this file states members=3 but its classes define 2", found)

    def test_a_misspelt_count_gets_the_nearest_one(self):
        found = errors({"head.schema": HEAD, "leaf.schema": part({"atributes": 2})})
        self.assertEqual(len(found), 1, found)
        self.assertRegex(found[0], r"^leaf\.schema:2: unknown option 'atributes=' .*did you mean 'attributes='")


if __name__ == "__main__":
    unittest.main()
