"""The message-id check against a copy of engine/ with planted faults."""
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
CHECK = HERE / 'message_ids.py'


def run(root, *options):
    r = subprocess.run([sys.executable, str(CHECK), *options, str(root)], capture_output=True, text=True)
    return r.returncode, r.stdout


def plant(root, rel, cls, text):
    """Inserts text as the first line of cls's public part; answers its line."""
    path = root / rel
    lines = path.read_text().split('\n')
    head = next(i for i, line in enumerate(lines) if re.match(rf'(class|struct) (alignas\(\d+\) )?{cls}\b', line))
    at = next(i for i in range(head, len(lines)) if lines[i].strip() == 'public:') + 1
    lines.insert(at, text)
    path.write_text('\n'.join(lines))
    return at + 1


class MessageIdsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.clean = Path(cls.tmp.name) / 'clean'
        shutil.copytree(ROOT / 'engine', cls.clean / 'engine', ignore=shutil.ignore_patterns('build', '__pycache__'))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def copy(self):
        root = Path(tempfile.mkdtemp(dir=self.tmp.name))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        shutil.copytree(self.clean, root, dirs_exist_ok=True)
        return root

    def test_the_tree_as_it_stands_passes(self):
        self.assertEqual(run(self.clean), (0, ''))

    def test_the_pairs_are_found_through_their_factories(self):
        code, out = run(self.clean, '--pairs')
        self.assertEqual(code, 0, out)
        pairs = set(out.splitlines())
        # a plain factory, one that casts itself per node kind, one of a
        # model folder's own node
        for pair in ('Track -> TrackNode', 'VuMeterAtom -> VuMeterNode', 'OscilloscopeAtom -> OscilloscopeNode',
                     'DataArrayComponent -> DataArrayComponentNode', 'SendModule -> SendModuleNode'):
            self.assertIn(pair, pairs)
        self.assertNotIn('LightweightOscilloscopeAtom -> VuMeterNode', pairs, 'each node with its own cast')

    def test_an_id_declared_on_both_sides_of_a_pair_fails_at_the_node(self):
        # (engine class's header and class, node's header and class, planted name)
        cases = [
            ('engine/model/core/track/Track.h', 'Track', 'engine/nodes/tracks/TrackNode.h', 'TrackNode',
             'kLaunchedReport'),
            ('engine/model/core/analysis/VuMeterAtom.h', 'VuMeterAtom', 'engine/nodes/analysis/MeterNodes.h',
             'VuMeterNode', 'kResetPeakHoldMessage'),
            ('engine/model/core/track/TrackGroup.h', 'TrackGroup', 'engine/nodes/tracks/TrackGroupNode.h',
             'TrackGroupNode', 'kMainContainer'),
        ]
        for model_rel, model, node_rel, node, name in cases:
            with self.subTest(node=node):
                root = self.copy()
                model_line = plant(root, model_rel, model, f'    static constexpr int32_t {name} = 4;')
                node_line = plant(root, node_rel, node, f'    static constexpr uint32_t {name} = 4; // Bool')
                code, out = run(root)
                self.assertEqual(code, 1, out)
                self.assertEqual(out.splitlines(), [
                    f'{node_rel}:{node_line}: {node} declares {name}, which its engine class {model} declares too '
                    f'({model_rel}:{model_line}); the pair\'s ids belong in its messages header'])

    def test_other_constants_and_one_sided_ids_pass(self):
        root = self.copy()
        plant(root, 'engine/model/core/track/Track.h', 'Track', '    static constexpr int32_t kQueueSize = 4;')
        plant(root, 'engine/nodes/tracks/TrackNode.h', 'TrackNode', '    static constexpr int32_t kQueueSize = 4;')
        plant(root, 'engine/nodes/tracks/TrackNode.h', 'TrackNode', '    static constexpr int32_t kOwnMessage = 9;')
        self.assertEqual(run(root), (0, ''))

    def test_a_restated_forwarded_id_fails(self):
        for text in ('    static constexpr int32_t kArmMessage = 0x400000F2;',
                     '    static constexpr int32_t kArmMessage = 0x40000000 + 242;'):
            with self.subTest(text=text):
                root = self.copy()
                line = plant(root, 'engine/nodes/tracks/TrackNode.h', 'TrackNode', text)
                code, out = run(root)
                self.assertEqual(code, 1, out)
                self.assertEqual(out.splitlines(), [
                    f'engine/nodes/tracks/TrackNode.h:{line}: kArmMessage restates a forwarded value\'s id; '
                    'use the data class\'s kForwardedXxx'])


if __name__ == '__main__':
    unittest.main()
