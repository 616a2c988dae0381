// The last-voice node on the node bench: per-voice sources (bench outports),
// the fake module's voice table marked by hand (its starts and stops reach
// the node as voice activations, as a module sends them), and outport 0
// followed through voice starts and stops; a channel count without a silent
// port; the integer-event kind.
#include "engine/model/common_atoms/LastVoiceAtom.h"
#include "engine/model/common_atoms/voices/LastVoiceAtomNode.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "zorva_common_atoms/LastVoiceAudioAtom.h"
#include "zorva_common_atoms/LastVoiceAudioAtomClass.h"
#include "zorva_common_atoms/LastVoiceIntEventAtom.h"
#include "zorva_common_atoms/LastVoiceIntEventAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/ChannelCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// Holds an atom and the node the bench makes for it, and plays the module's part towards that
// node. The rig keeps a reference to the bench, so declare the bench first in a test. The node
// pointer stays null when the bench attaches a node of another kind, which is why each test
// asserts on it before anything else.
template <typename T>
struct LastVoiceRig {
    LastVoiceRig(NodeBench& onBench, ostrel::core::ClassDefinition* cls, zrv::core::ChannelCount* channels,
                 int32_t voices)
        : bench(onBench), atom(makeAtom<T>(cls))
    {
        // The channel count goes in before the attach, so that it is there when the node appears:
        // stereo leads to port type code 1 in the first test, 5.1 to the invalid code.
        atom->setChannelCountRaw(channels);
        node = dynamic_cast<ca::LastVoiceAtomNode*>(&onBench.attach(*atom));
        if (node == nullptr)
            return;
        node->setVoiceCount(voices);
    }
    ~LastVoiceRig()
    {
        // The rig deletes the node itself, so the atom must let go of it first or keep a dangling
        // pointer. This body runs before the atom member is released, so the atom can still be
        // called here.
        if (atom->getNode() == node)
            atom->setNode(nullptr);
        delete node;
    }
    LastVoiceRig(const LastVoiceRig&) = delete;
    LastVoiceRig& operator=(const LastVoiceRig&) = delete;

    // The table starts or stops the voice; the module tells its nodes.
    void start(int32_t v)
    {
        // The table changes before the node is told, in start and stop alike. With 2 and 5
        // running, stop(5) finds voice 2 still marked 1 and falls back to it; told first, the node
        // would look at a table where 5 still counts as running.
        bench.module().table.setState(v, 1);
        node->activateVoice(v);
    }
    void stop(int32_t v)
    {
        bench.module().table.setState(v, 0);
        node->deactivateVoice(v);
    }
    void callback() { (void)bench.run(*node); }
    // Answers the port behind outport 0, so tests can compare addresses: equal pointers prove that
    // the source itself is shown and nothing was copied.
    const engine::Outport* shown() const { return node->getOutport(0)->forward(); }

    NodeBench& bench;
    SmartPtr<T> atom;
    ca::LastVoiceAtomNode* node = nullptr;
};

TEST(LastVoiceNode, FollowsTheNewestSoundingVoiceWithoutACopy)
{
    NodeBench bench(32, 48000.0, 8);
    LastVoiceRig<ca::LastVoiceAudioAtom> rig(bench, commonAtoms()->getLastVoiceAudioAtomClass(),
                                             zrv::core::ChannelCount::stereo(), 8);
    ASSERT_NE(rig.node, nullptr);
    EXPECT_EQ(rig.node->portTypeCode(), 1u);
    EXPECT_EQ(rig.node->getNodeOutportType(0), 1u);
    EXPECT_EQ(rig.node->getNodeOutportType(1), ca::LastVoiceAtom::kInvalidPortType);
    std::vector<AudioOutport*> sources;
    for (uint32_t v = 0; v < 8; ++v) {
        sources.push_back(&bench.audio(2));
        rig.node->connectVoiceInport(0, v, sources.back());
    }
    EXPECT_EQ(rig.shown(), AudioOutport::silentPort(2));
    EXPECT_EQ(rig.node->selectedVoice(), -1);

    rig.start(2);
    rig.callback();
    EXPECT_EQ(rig.shown(), sources[2]);
    rig.start(5);
    EXPECT_EQ(rig.shown(), sources[2]) << "the switch waits for the next callback";
    rig.callback();
    EXPECT_EQ(rig.shown(), sources[5]) << "and happens at once, without a crossfade";
    EXPECT_TRUE(rig.node->isDisabled()) << "between starts the node costs nothing";

    // The fall-back to voice 2 is selected within the stop, but the port is looked at after a
    // callback, as with a start.
    rig.stop(5);
    EXPECT_EQ(rig.node->selectedVoice(), 2);
    rig.callback();
    EXPECT_EQ(rig.shown(), sources[2]);
    // With no voice left the silent port shows at once, without a callback in between.
    rig.stop(2);
    EXPECT_EQ(rig.node->selectedVoice(), -1);
    EXPECT_EQ(rig.shown(), AudioOutport::silentPort(2));

    // A new source for the selected voice is shown at once.
    rig.start(3);
    rig.callback();
    AudioOutport& other = bench.audio(2);
    rig.node->connectVoiceInport(0, 3, &other);
    EXPECT_EQ(rig.shown(), &other);
    rig.node->connectVoiceInport(0, 9999, &other); // past the room: ignored
}

TEST(LastVoiceNode, AChannelCountWithoutASilentPortBuildsAndShowsNothing)
{
    NodeBench bench(32, 48000.0, 4);
    LastVoiceRig<ca::LastVoiceAudioAtom> rig(bench, commonAtoms()->getLastVoiceAudioAtomClass(),
                                             zrv::core::ChannelCount::surround_5_1(), 4);
    ASSERT_NE(rig.node, nullptr);
    // The node exists although it has no usable port type. The connect, start, callback and new
    // voice count below must all pass without effect, leaving a non-null outport 0 that shows the
    // empty event port.
    EXPECT_EQ(rig.node->portTypeCode(), ca::LastVoiceAtom::kInvalidPortType);
    AudioOutport& source = bench.audio(2);
    rig.node->connectInport(0, &source);
    rig.start(1);
    rig.callback();
    rig.node->setVoiceCount(2);
    ASSERT_NE(rig.node->getOutport(0), nullptr);
    EXPECT_EQ(rig.shown(), EventOutport::emptyPort());
    EXPECT_EQ(rig.node->getOutport(1), nullptr);
}

TEST(LastVoiceNode, TheIntegerEventKindShowsTheEmptyPortWhenIdle)
{
    NodeBench bench(32, 48000.0, 4);
    LastVoiceRig<ca::LastVoiceIntEventAtom> rig(bench, commonAtoms()->getLastVoiceIntEventAtomClass(),
                                                zrv::core::ChannelCount::mono(), 4);
    ASSERT_NE(rig.node, nullptr);
    EXPECT_EQ(rig.node->portTypeCode(), ca::LastVoiceAtom::kIntEventPortType);
    // Both sources have the same type, so the pointer alone tells which voice is shown.
    EventOutport& a = bench.events(13);
    EventOutport& b = bench.events(13);
    rig.node->connectVoiceInport(0, 0, &a);
    rig.node->connectVoiceInport(0, 1, &b);
    EXPECT_EQ(rig.shown(), EventOutport::emptyPort());
    rig.start(1);
    rig.callback();
    EXPECT_EQ(rig.shown(), &b);
    rig.stop(1);
    EXPECT_EQ(rig.shown(), EventOutport::emptyPort());
}

TEST(LastVoiceNode, OutsideAModuleAStopSelectsNone)
{
    NodeBench bench(32, 48000.0, 4);
    LastVoiceRig<ca::LastVoiceAudioAtom> rig(bench, commonAtoms()->getLastVoiceAudioAtomClass(),
                                             zrv::core::ChannelCount::mono(), 4);
    ASSERT_NE(rig.node, nullptr);
    // Voice 0 is marked in the table directly, not through the rig's start, so the node is never
    // told about it.
    bench.module().table.setState(0, 1); // would be the fall-back inside the module
    // Without a parent the node has no module to look in, so stopping voice 3 must give -1 and not
    // voice 0.
    rig.node->setParent(nullptr);
    rig.node->activateVoice(3);
    rig.node->deactivateVoice(3);
    EXPECT_EQ(rig.node->selectedVoice(), -1);
    EXPECT_EQ(rig.shown(), AudioOutport::silentPort(1));
}

} // namespace
