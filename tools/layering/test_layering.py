"""The layering check against a copy of the tree with planted faults."""
import re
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
            ('platform/signal/RealFft.cpp', '#include "../../engine/dsp/AudioBuffer.h"\n', 'engine/dsp/'),
            ('base/core/CMakeLists.txt', 'target_link_libraries(base_core PUBLIC ostrel::core)\n', 'linking ostrel::core'),
            ('engine/dsp/CMakeLists.txt', 'target_link_libraries(engine_dsp PRIVATE\n  standin_peer)\n', 'linking standin_peer'),
            ('testing/handshake/CMakeLists.txt',
             'vantor_add_test(NAME planted SOURCES x.cpp LIBS base::core)\n', 'linking base::core'),
            # a node header includes no model header, generated or hand-written
            ('engine/nodes/tracks/TrackNode.h', '#include "engine/model/core/track/Track.h"\n',
             r'engine/model/, which engine/nodes/\*\.h may not'),
            ('engine/nodes/values/ValueAtomMessages.h', '#include "zorva_core/ValueAtomBase.h"\n',
             r'engine/model/, which engine/nodes/\*\.h may not'),
            # the signal primitives lie below the graph
            ('engine/dsp/AudioBuffer.h', '#include "engine/graph/Ports.h"\n', 'engine/graph/, which engine/dsp/'),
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

    def test_a_file_outside_every_folder_fails(self):
        root = self.copy()
        (root / 'stray').mkdir()
        (root / 'stray' / 'Thing.h').write_text('#pragma once\n')
        code, out = run(root)
        self.assertEqual(code, 1)
        self.assertIn('stray/Thing.h:1: no line of tools/layering/layers holds this file', out)

    def test_the_table_itself_is_checked(self):
        # (replace the line that starts so, by this text; what the output must
        # hold, with {line} the replaced line's number, {next} the one after)
        cases = [
            # a permission of a folder without a line; and with the permission
            # gone, the fuzz targets' includes fail, naming the fuzz line
            ('fuzz:', 'fuzz: testing/nowhere', [
                r'^tools/layering/layers:{line}: fuzz may depend on testing/nowhere, which has no line$',
                r'^fuzz/CompactFuzzRoots\.h:\d+: #include "testing/ostrel_model/CompactSamples\.h" reaches '
                r'testing/ostrel_model/, which fuzz/ may not depend on \(tools/layering/layers:{line}\)$']),
            ('vamp/app:', 'vamp/app vamp/host',
             [r'^tools/layering/layers:{line}: not "FOLDER: ALLOWED\.\.\.": vamp/app vamp/host$']),
            ('vamp/app:', 'vamp/app: vamp/host `base/core`', [r'^tools/layering/layers:{line}: not "FOLDER: ALLOWED']),
            ('vamp/app:', 'vamp/app: vamp/host\nvamp/app: base/core',
             [r'^tools/layering/layers:{next}: vamp/app has a line already \(tools/layering/layers:{line}\)$']),
        ]
        for start, text, expected in cases:
            with self.subTest(text=text):
                root = self.copy()
                table = root / 'tools/layering/layers'
                lines = table.read_text().splitlines()
                at = next(i for i, line in enumerate(lines) if line.startswith(start))
                lines[at:at + 1] = text.split('\n')
                table.write_text('\n'.join(lines) + '\n')
                code, out = run(root)
                shutil.rmtree(root)
                self.assertEqual(code, 1, out)
                for pattern in expected:
                    self.assertRegex(out, re.compile(pattern.format(line=at + 1, next=at + 2), re.M))

    def test_a_missing_table_fails(self):
        root = self.copy()
        (root / 'tools/layering/layers').unlink()
        code, out = run(root)
        self.assertEqual(code, 1)
        self.assertRegex(out.splitlines()[0], r'^tools/layering/layers:1: no layering table')

    def test_comments_and_blank_lines_are_skipped(self):
        root = self.copy()
        table = root / 'tools/layering/layers'
        text = table.read_text().replace('\nvamp/app:', '\n\n   # the analysis host program\nvamp/app:')
        table.write_text(text.replace('vamp/host\n', 'vamp/host  # the library\n', 1))
        self.assertEqual(run(root), (0, ''))

    def test_node_sources_may_include_model_headers(self):
        # what the headers of engine/nodes may not, its sources and its tests' headers may
        root = self.copy()
        append(root / 'engine/nodes/tracks/TrackNode.cpp', '#include "engine/model/core/track/Track.h"\n')
        append(root / 'engine/nodes/tracks/tests/TrackRig.h', '#include "engine/model/core/track/Track.h"\n')
        self.assertEqual(run(root), (0, ''))

    def test_a_headers_line_needs_its_folder_s_line(self):
        root = self.copy()
        table = root / 'tools/layering/layers'
        text = table.read_text()
        table.write_text(text + 'nowhere/*.h: base/core\n')
        code, out = run(root)
        self.assertEqual(code, 1, out)
        self.assertRegex(out, rf'^tools/layering/layers:{text.count(chr(10)) + 1}: nowhere/\*\.h names the headers of '
                              r'nowhere, which has no line$')

    def test_dependencies_are_followed_through_the_table(self):
        # ostrel/client names only ostrel/protocol, and uses base/core through it
        root = self.copy()
        append(root / 'ostrel/client/Client.cpp', '#include "base/core/object/Object.h"\n')
        self.assertEqual(run(root), (0, ''))


if __name__ == '__main__':
    unittest.main()
