"""The layering check against a copy of the tree with planted faults."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
CHECK = HERE / 'layering.py'


def run(root):
    r = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
    return r.returncode, r.stdout


def append(path, text):
    """Appends text; answers the line number its first line got."""
    before = path.read_text()
    path.write_text(before + text)
    return before.count('\n') + 1


class LayeringTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.clean = Path(cls.tmp.name) / 'clean'
        shutil.copytree(ROOT, cls.clean, ignore=shutil.ignore_patterns('.git', 'build', '__pycache__'))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def copy(self):
        """A fresh copy of the clean tree, removed when the test ends."""
        root = Path(tempfile.mkdtemp(dir=self.tmp.name))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        shutil.copytree(self.clean, root, dirs_exist_ok=True)
        return root

    def test_the_tree_as_it_stands_passes(self):
        code, out = run(self.clean)
        self.assertEqual((code, out), (0, ''))

    def test_a_planted_fault_fails_naming_file_and_line(self):
        # (file to plant in, text, what the message must name); a fault planted on
        # two lines is on the second
        cases = [
            ('base/core/object/Object.h', '#include "ostrel/core/registry/Model.h"\n', 'ostrel/core/'),
            ('ostrel/core/objects/ModelObject.cpp', '#include "ostrel/protocol/ProtocolModel.h"\n', 'ostrel/protocol/'),
            ('ostrel/protocol/ProtocolModel.cpp', '#include "testing/peer/Documents.h"\n', 'testing/peer/'),
            # a header generated for a module belongs to the folder that declares the module
            ('ostrel/core/registry/Model.cpp', '#include "ostrel_protocol/OstrelProtocolModule.h"\n', 'ostrel/protocol/'),
            # and a module's peer side to the folder that declares that, under its namespace's folder
            ('engine/model/core/Atom.cpp', '#include "standin/zorva_core/AtomBase.h"\n', 'testing/model/'),
            # an include beside the including file
            ('platform/signal/RealFft.cpp', '#include "../../base/core/object/Object.h"\n', 'base/core/'),
            ('base/core/CMakeLists.txt', 'target_link_libraries(base_core PUBLIC ostrel::core)\n', 'linking ostrel::core'),
            ('engine/dsp/CMakeLists.txt', 'target_link_libraries(engine_dsp PRIVATE\n  standin_peer)\n', 'linking standin_peer'),
            ('testing/handshake/CMakeLists.txt',
             'vantor_add_test(NAME planted SOURCES x.cpp LIBS base::core)\n', 'linking base::core'),
        ]
        for rel, text, named in cases:
            with self.subTest(rel=rel, text=text):
                root = self.copy()
                # the fault is on the planted line that names it
                line = append(root / rel, text) + (1 if text.count('\n') > 1 else 0)
                code, out = run(root)
                shutil.rmtree(root)
                self.assertEqual(code, 1, out)
                self.assertRegex(out, rf'^{rel}:{line}: .*{named}', out)

    def test_a_file_outside_every_row_fails(self):
        root = self.copy()
        (root / 'stray').mkdir()
        (root / 'stray' / 'Thing.h').write_text('#pragma once\n')
        code, out = run(root)
        self.assertEqual(code, 1)
        self.assertIn('stray/Thing.h:1: no row of the README table holds this file', out)

    def test_the_table_itself_is_checked(self):
        root = self.copy()
        readme = root / 'README.md'
        text = readme.read_text()
        readme.write_text(text.replace('| `fuzz/` | the libFuzzer targets | `testing/ostrel_model/`',
                                       '| `fuzz/` | the libFuzzer targets | `testing/nowhere/`'))
        code, out = run(root)
        self.assertEqual(code, 1)
        self.assertRegex(out, r'README\.md:\d+: fuzz may depend on testing/nowhere, which has no row')
        # and with the row's permission gone, the fuzz targets' includes fail
        self.assertRegex(out, r'fuzz/CompactFuzzRoots\.h:\d+: #include "testing/ostrel_model/CompactSamples\.h"')

        readme.write_text('# no table\n')
        code, out = run(root)
        self.assertEqual((code, out.splitlines()[0]), (1, 'README.md:1: no folder table '
                                                         '(a row "| Folder | What it is | May depend on |")'))

    def test_dependencies_are_followed_through_the_rows(self):
        # ostrel/client names only ostrel/protocol, and uses base/core through it
        root = self.copy()
        append(root / 'ostrel/client/Client.cpp', '#include "base/core/object/Object.h"\n')
        self.assertEqual(run(root), (0, ''))


if __name__ == '__main__':
    unittest.main()
