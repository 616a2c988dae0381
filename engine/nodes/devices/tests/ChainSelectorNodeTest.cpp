// The chain selectors and the note-effect layer made from their model
// objects on the node bench (SelectorRig.h): the effect selector's fade
// table and crossfade, program changes reaching the index and the peer, the
// index held to the chains, notes and the sustain pedal finishing on the
// chain that started them, a cleared selector, and the layer's merged notes.
#include "engine/nodes/devices/tests/SelectorRig.h"

#include "engine/nodes/values/tests/ValueTestRecorders.h"

#include "ostrel/core/registry/OperationDefinition.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

constexpr int32_t kBlock = 512;

class ChainSelectorNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        engine::setCurrentEngineBlockSize(kBlock);
        engine::setCurrentEngineSampleRate(48000.0);
    }
    void TearDown() override { engine::setCurrentEngineBlockSize(256); }
};

// The operations the atoms invoke, with their first argument.
class SentRecorder final : public value_tests::InstalledChangeRecorder {
public:
    void recordInvocation(ostrel::core::ModelObject*, ostrel::core::OperationDefinition* operation,
                          const std::vector<base::core::SmartPtr<base::core::Object>>& arguments, bool) override
    {
        sent.push_back(operation->getName().toStdString() + " " +
                       (arguments.empty() || !arguments[0] ? std::string() : arguments[0]->toString().toStdString()));
    }
    std::vector<std::string> sent;
};

std::vector<float> gainOf(const NestedDeviceChainNode& chain, int32_t frames)
{
    return left(chain.containerInput(), frames);
}

// The table: floor(rate x 0.005) entries of (sin(x) + 1) / 2 in single
// precision, x = float(i pi) x float(1 / N) - 1.5707964, the last entry 1.
TEST_F(ChainSelectorNodeTest, TheFadeTableIsTheRaisedCosineOfFiveMilliseconds)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        engine::setCurrentEngineSampleRate(rate);
        NodeBench bench(kBlock, rate);
        IndexAtom index(bench, 2, 0);
        EffectSelector selector(bench, core()->getEffectSelectorClass(), &index);
        ASSERT_NE(selector.node, nullptr);
        const int32_t n = selector.node->fadeLength();
        ASSERT_EQ(n, static_cast<int32_t>(std::floor(rate * 0.005))) << rate;
        const float inverse = 1.0f / static_cast<float>(n);
        for (int32_t i = 0; i + 1 < n; ++i) {
            const float x = static_cast<float>(static_cast<double>(i) * std::numbers::pi) * inverse - 1.5707964f;
            ASSERT_EQ(selector.node->fadeTable()[i], (std::sin(x) + 1.0f) * 0.5f) << rate << " entry " << i;
        }
        EXPECT_EQ(selector.node->fadeTable()[n - 1], 1.0f);
        EXPECT_EQ(selector.node->fadeTable()[0], 0.0f);
    }
}

// A switch from chain 0 to 1 at sample 100 fades chain 0's input out and
// chain 1's in over N samples from there; chain 0 runs until its tail has
// rung out, then stops.
TEST_F(ChainSelectorNodeTest, AnEffectSwitchCrossfadesTheInputsAndTheOldChainRingsOut)
{
    NodeBench bench(kBlock);
    TailDevice first(bench, 2);
    TailDevice second(bench, 2);
    Nested zero(bench, true);
    Nested one(bench, true);
    IndexAtom index(bench, 2, 0);
    EffectSelector selector(bench, core()->getEffectSelectorClass(), &index);
    selector.add(zero);
    selector.add(one);
    addTo(zero, first);
    addTo(one, second);
    engine::AudioOutport& in = bench.audio(2, kBlock);
    fill(in, kBlock, 1.0f);
    selector.node->connectInport(0, &in);
    for (int block = 0; block < 3; ++block)
        ASSERT_TRUE(bench.run(*selector.node));
    ASSERT_EQ(selector.node->selectedIndex(), 0);
    ASSERT_TRUE(zero.node()->running);
    EXPECT_FALSE(one.node()->running);
    EXPECT_EQ(gainOf(*zero.node(), 2), (std::vector<float>{1.0f, 1.0f})) << "fully faded in";

    setIndexEvents(*selector.node, {{engine::EventTime::kCarriedOver, 0}, {100 << 8, 1}});
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_EQ(selector.node->selectedIndex(), 1);
    const int32_t n = selector.node->fadeLength();
    const float* table = selector.node->fadeTable();
    const std::vector<float> out = gainOf(*zero.node(), kBlock);
    const std::vector<float> in1 = gainOf(*one.node(), kBlock);
    for (int32_t s = 0; s < kBlock; ++s) {
        const int32_t k = s - 100;
        const float fadingIn = k < 0 ? 0.0f : k < n ? table[k] : 1.0f;
        const float fadingOut = k < 0 ? 1.0f : k < n ? 1.0f - table[k] : 0.0f;
        ASSERT_EQ(in1[static_cast<size_t>(s)], fadingIn) << "chain 1, sample " << s;
        ASSERT_EQ(out[static_cast<size_t>(s)], fadingOut) << "chain 0, sample " << s;
    }
    // The sum is the two faded inputs.
    EXPECT_FLOAT_EQ(left(selector.node->getOutport(0), 150)[149], 1.0f);

    // Chain 0 hears silence from now on and rings out for its tail.
    setIndexEvents(*selector.node, {{engine::EventTime::kCarriedOver, 1}});
    int32_t blocks = 0;
    while (zero.node()->running && blocks < 10) {
        ASSERT_TRUE(bench.run(*selector.node));
        ++blocks;
    }
    EXPECT_FALSE(zero.node()->running) << "it stopped";
    EXPECT_GE(blocks, 2) << "not before its tail";
    const int32_t runs = first.contents->runs;
    ASSERT_TRUE(bench.run(*selector.node));
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_EQ(first.contents->runs, runs) << "a stopped chain is not run";
    EXPECT_TRUE(one.node()->running);
    EXPECT_EQ(selector.node->runningChainCount(), 1u);
}

// The effect selector copies its note input into the running chain's
// dedicated input, held to that input's room: what does not fit is counted
// by the selector and in the process-wide count, and the block's last
// note-off still reaches the chain.
TEST_F(ChainSelectorNodeTest, AnEffectSelectorCountsWhatItsChainsDedicatedInputsDrop)
{
    constexpr int32_t kEvents = 100;
    constexpr auto kRoom = static_cast<int32_t>(NestedDeviceChainNode::kDedicatedNoteCapacity);
    NodeBench bench(kBlock);
    TailDevice device(bench, 2);
    Nested zero(bench, true);
    IndexAtom index(bench, 1, 0);
    EffectSelector selector(bench, core()->getEffectSelectorClass(), &index);
    selector.add(zero);
    addTo(zero, device);
    engine::AudioOutport& in = bench.audio(2, kBlock);
    fill(in, kBlock, 1.0f);
    selector.node->connectInport(0, &in);
    engine::EventOutport& notes = bench.events(12);
    notes.buffer()->reserve(kEvents);
    selector.node->connectInport(1, &notes);
    ASSERT_TRUE(bench.run(*selector.node));
    ASSERT_TRUE(zero.node()->running);
    ASSERT_EQ(selector.node->droppedNoteCount(), 0u);

    for (int32_t e = 0; e + 1 < kEvents; ++e)
        pushNote(notes, e << 8, NoteEvent::NOTE_ON, e % 128, 0.8f);
    pushNote(notes, (kEvents - 1) << 8, NoteEvent::NOTE_OFF, 7, 0.5f);
    const uint64_t droppedBefore = engine::EventBufferBase::droppedEventCount();
    ASSERT_TRUE(bench.run(*selector.node));
    const std::vector<Note> got = notesAt(zero.node()->dedicatedNotes());
    ASSERT_EQ(got.size(), static_cast<size_t>(kRoom));
    EXPECT_EQ(got.back().eventType, NoteEvent::NOTE_OFF);
    EXPECT_EQ(got.back().key, 7);
    EXPECT_EQ(selector.node->droppedNoteCount(), static_cast<uint64_t>(kEvents - kRoom));
    EXPECT_EQ(engine::EventBufferBase::droppedEventCount() - droppedBefore, static_cast<uint64_t>(kEvents - kRoom));
}

// Where an index event leads: at or past the chain count the previous
// choice stays (the last chain when that is smaller); an id that names no
// item (index -1) chooses none.
TEST_F(ChainSelectorNodeTest, AnIndexPastTheChainsKeepsThePreviousChoice)
{
    struct Case {
        const char* name;
        int32_t previous;
        int32_t next;       // an item id (99: none)
        int32_t removeLast; // chains removed before the second event
        int32_t expected;
    };
    const Case cases[] = {
        {"in range", 0, 2, 0, 2},
        {"past the end keeps 1", 1, 5, 0, 1},
        {"past the end keeps 0", 0, 3, 0, 0},
        {"previous beyond the chains left", 2, 4, 1, 1},
        {"no item", 1, 99, 0, -1},
    };
    for (const Case& c : cases) {
        NodeBench bench(kBlock);
        std::vector<std::unique_ptr<Nested>> nested;
        IndexAtom index(bench, 6, 0);
        EffectSelector selector(bench, core()->getEffectSelectorClass(), &index);
        for (int i = 0; i < 3; ++i) {
            nested.push_back(std::make_unique<Nested>(bench, true));
            selector.add(*nested.back());
        }
        for (int block = 0; block < 2; ++block)
            ASSERT_TRUE(bench.run(*selector.node));
        setIndexEvents(*selector.node, {{engine::EventTime::kCarriedOver, c.previous}});
        ASSERT_TRUE(bench.run(*selector.node));
        ASSERT_EQ(selector.node->selectedIndex(), c.previous) << c.name;
        for (int r = 0; r < c.removeLast; ++r)
            selector.model->removeNestedDeviceChain(nested[2 - static_cast<size_t>(r)]->model.get(),
                                                    2 - static_cast<uint64_t>(r), false);
        setIndexEvents(*selector.node, {{0, c.next}});
        ASSERT_TRUE(bench.run(*selector.node));
        EXPECT_EQ(selector.node->selectedIndex(), c.expected) << c.name;
    }
}

// Chain 1 of 3 and its item removed through the model while the index
// stays 1: the selector follows the id the index names in the new table.
// Either the removed chain was chosen (index -1, no chain) and the user then
// chooses the chain now at index 1, or the value moved on to the next chain,
// now at index 1. Chain i's device has gain i + 1.
TEST_F(ChainSelectorNodeTest, AnEffectSelectorFollowsItsIndexWhenTheChosenChainIsRemoved)
{
    struct Case {
        const char* name;
        bool valueMovesOn;
    };
    const Case cases[] = {
        {"removed, then index 1 chosen", false},
        {"the value moved to the next chain", true},
    };
    for (const Case& c : cases) {
        NodeBench bench(kBlock);
        std::vector<std::unique_ptr<Device>> devices;
        std::vector<std::unique_ptr<Nested>> nested;
        IndexAtom index(bench, 3, 1);
        EffectSelector selector(bench, core()->getEffectSelectorClass(), &index);
        for (int i = 0; i < 3; ++i) {
            devices.push_back(std::make_unique<Device>(bench, true, false, 0, true, static_cast<float>(i + 1)));
            nested.push_back(std::make_unique<Nested>(bench, true));
            selector.add(*nested.back());
            nested.back()->add(*devices.back());
        }
        engine::AudioOutport& in = bench.audio(2, kBlock);
        fill(in, kBlock, 0.5f);
        selector.node->connectInport(0, &in);
        for (int block = 0; block < 3; ++block)
            ASSERT_TRUE(bench.run(*selector.node)) << c.name;
        ASSERT_EQ(selector.node->selectedIndex(), 1) << c.name;
        ASSERT_FLOAT_EQ(left(selector.node->getOutport(0), kBlock)[kBlock - 1], 1.0f) << c.name;

        selector.model->removeNestedDeviceChain(nested[1]->model.get(), 1, false);
        index.type->removeItem(index.made[1].get(), 1, false);
        if (c.valueMovesOn)
            index.atom->setValueRaw(2);
        index.atom->invalidateValueType();
        if (!c.valueMovesOn) {
            for (int block = 0; block < 3; ++block)
                ASSERT_TRUE(bench.run(*selector.node)) << c.name;
            EXPECT_EQ(selector.node->selectedIndex(), -1) << c.name << ": its item is gone";
            for (const size_t i : {0u, 2u}) {
                if (nested[i]->node()->running) {
                    EXPECT_EQ(gainOf(*nested[i]->node(), 1), std::vector<float>{0.0f}) << c.name << ": none sounds";
                }
            }
            index.atom->applyValue(2);
        }
        for (int block = 0; block < 3; ++block)
            ASSERT_TRUE(bench.run(*selector.node)) << c.name;
        EXPECT_EQ(selector.node->selectedIndex(), 1) << c.name;
        EXPECT_TRUE(nested[2]->node()->running) << c.name;
        EXPECT_EQ(gainOf(*nested[2]->node(), 1), std::vector<float>{0.5f}) << c.name << ": the whole input";
        EXPECT_FLOAT_EQ(left(selector.node->getOutport(0), kBlock)[kBlock - 1], 1.5f)
            << c.name << ": the former chain 2 sounds";
    }
}

// The same for the instrument selector, whose notes would otherwise fall
// back to chain 0.
TEST_F(ChainSelectorNodeTest, AnInstrumentSelectorFollowsItsIndexWhenTheChosenChainIsRemoved)
{
    NodeBench bench(kBlock);
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Nested>> nested;
    IndexAtom index(bench, 3, 1);
    InstrumentSelector selector(bench, core()->getInstrumentSelectorClass(), &index);
    for (int i = 0; i < 3; ++i) {
        devices.push_back(std::make_unique<Device>(bench, true, true));
        nested.push_back(std::make_unique<Nested>(bench, true));
        selector.add(*nested.back());
        nested.back()->add(*devices.back());
    }
    engine::EventOutport& notes = bench.events(12);
    selector.node->connectInport(1, &notes);
    ASSERT_TRUE(bench.run(*selector.node));
    ASSERT_EQ(selector.node->selectedIndex(), 1);

    selector.model->removeNestedDeviceChain(nested[1]->model.get(), 1, false);
    index.type->removeItem(index.made[1].get(), 1, false);
    index.atom->setValueRaw(2);
    index.atom->invalidateValueType();
    pushNote(notes, 0, NoteEvent::NOTE_ON, 60, 0.5f);
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_EQ(selector.node->selectedIndex(), 1);
    EXPECT_EQ(selector.node->chainOfKey(60), 1);
    EXPECT_TRUE(devices[0]->contents->heard.empty()) << "not chain 0";
    ASSERT_EQ(devices[2]->contents->heard.size(), 1u) << "the former chain 2";
    EXPECT_EQ(devices[2]->contents->heard[0].key, 60);
}

// A chain that joins while no engine block size is set, or a smaller one,
// gets a container input that cannot hold the block: it sits the blocks
// out (the selector passes its input) until it joins again under the
// engine's block size, which remakes the buffer; then it sounds.
TEST_F(ChainSelectorNodeTest, AChainWithoutAnInputBufferForTheBlockSitsOutUntilItIsRemade)
{
    struct Case {
        const char* name;
        int32_t blockSizeWhenAdded;
    };
    const Case cases[] = {
        {"no engine block size", 0},
        {"a smaller block size", 64},
    };
    for (const Case& c : cases) {
        NodeBench bench(kBlock);
        Device device(bench, true, false, 0, true, 2.0f);
        Nested zero(bench, true);
        IndexAtom index(bench, 1, 0);
        EffectSelector selector(bench, core()->getEffectSelectorClass(), &index);
        // The chain's own node is made under the engine's block size.
        ASSERT_NE(zero.model->provideNode(), nullptr) << c.name;
        zero.add(device);
        engine::setCurrentEngineBlockSize(c.blockSizeWhenAdded);
        selector.add(zero);
        engine::setCurrentEngineBlockSize(kBlock);
        ASSERT_NE(zero.node()->containerInput(), nullptr) << c.name;
        const engine::AudioBuffer* made = zero.node()->containerInput()->buffer();
        ASSERT_TRUE(made == nullptr || made->frameCapacity < kBlock) << c.name;

        engine::AudioOutport& in = bench.audio(2, kBlock);
        fill(in, kBlock, 0.5f);
        selector.node->connectInport(0, &in);
        for (int block = 0; block < 2; ++block)
            ASSERT_TRUE(bench.run(*selector.node)) << c.name;
        EXPECT_EQ(selector.node->selectedIndex(), 0) << c.name;
        EXPECT_EQ(device.contents->runs, 0) << c.name << ": not run";
        EXPECT_FLOAT_EQ(left(selector.node->getOutport(0), kBlock)[kBlock - 1], 0.5f) << c.name << ": the input";

        selector.model->removeNestedDeviceChain(zero.model.get(), 0, false);
        selector.add(zero);
        const engine::AudioBuffer* remade = zero.node()->containerInput()->buffer();
        ASSERT_NE(remade, nullptr) << c.name;
        EXPECT_GE(remade->frameCapacity, kBlock) << c.name;
        for (int block = 0; block < 3; ++block)
            ASSERT_TRUE(bench.run(*selector.node)) << c.name;
        EXPECT_GT(device.contents->runs, 0) << c.name;
        EXPECT_EQ(gainOf(*zero.node(), 1), std::vector<float>{0.5f}) << c.name << ": the whole input";
        EXPECT_FLOAT_EQ(left(selector.node->getOutport(0), kBlock)[kBlock - 1], 1.0f) << c.name << ": it sounds";
    }
}

// A cleared effect selector runs nothing and chooses nothing, so that a
// chain inserted later is not taken for one that runs.
TEST_F(ChainSelectorNodeTest, AClearedEffectSelectorRunsAndChoosesNothing)
{
    NodeBench bench(kBlock);
    TailDevice device(bench, 1);
    Nested zero(bench, true);
    Nested one(bench, true);
    Nested later(bench, true);
    IndexAtom index(bench, 3, 0);
    EffectSelector selector(bench, core()->getEffectSelectorClass(), &index);
    selector.add(zero);
    selector.add(one);
    engine::AudioOutport& in = bench.audio(2, kBlock);
    fill(in, kBlock, 0.5f);
    selector.node->connectInport(0, &in);
    ASSERT_TRUE(bench.run(*selector.node));
    ASSERT_EQ(selector.node->runningChainCount(), 1u);

    selector.model->removeAllNestedDeviceChains();
    EXPECT_EQ(selector.node->selectedIndex(), -1);
    EXPECT_EQ(selector.node->runningChainCount(), 0u);
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_EQ(left(selector.node->getOutport(0), 1), std::vector<float>{0.5f}) << "no chain: the input";

    // One chain joins at 0; the index (0) chooses it, and only it runs.
    selector.add(later);
    addTo(later, device);
    EXPECT_EQ(selector.node->runningChainCount(), 0u) << "a new chain does not run before it is chosen";
    ASSERT_TRUE(bench.run(*selector.node));
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_EQ(selector.node->selectedIndex(), 0);
    EXPECT_TRUE(later.node()->running);
    EXPECT_EQ(selector.node->runningChainCount(), 1u);
    EXPECT_GT(device.contents->runs, 0);
}

// A program change on any channel chooses the chain of its number, and the
// peer learns the index as the atom's playback value.
TEST_F(ChainSelectorNodeTest, AProgramChangeSelectsItsChainAndReachesThePeer)
{
    NodeBench bench(kBlock);
    SentRecorder sent;
    std::vector<std::unique_ptr<Nested>> nested;
    IndexAtom index(bench, 4, 0);
    InstrumentSelector selector(bench, core()->getInstrumentSelectorClass(), &index);
    for (int i = 0; i < 4; ++i) {
        nested.push_back(std::make_unique<Nested>(bench, true));
        selector.add(*nested.back());
    }
    engine::EventOutport& notes = bench.events(12);
    selector.node->connectInport(1, &notes);
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_EQ(selector.node->selectedIndex(), 0);

    pushMidi(notes, 0, 0xC9u | 3u << 8);
    pushNote(notes, 16, NoteEvent::NOTE_ON, 60, 0.5f);
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_EQ(selector.node->selectedIndex(), 3);
    EXPECT_EQ(selector.node->chainOfKey(60), 3) << "the note played on chain 3";
    bench.manager().drainOnModelThread();
    EXPECT_EQ(sent.sent, std::vector<std::string>{"set_value_from_automation_playback 3"});
}

// A note held on chain 0 ends there after the choice moved to chain 1; so
// do the pedal's press before the move and release after it.
TEST_F(ChainSelectorNodeTest, NoteOffsAndThePedalFinishOnTheChainThatStartedThem)
{
    NodeBench bench(kBlock);
    Device a(bench, true, true);
    Device b(bench, true, true);
    Nested zero(bench, true);
    Nested one(bench, true);
    IndexAtom index(bench, 2, 0);
    InstrumentSelector selector(bench, core()->getInstrumentSelectorClass(), &index);
    selector.add(zero);
    selector.add(one);
    zero.add(a);
    one.add(b);
    engine::EventOutport& notes = bench.events(12);
    selector.node->connectInport(1, &notes);

    pushNote(notes, 0, NoteEvent::NOTE_ON, 60, 0.5f);
    pushMidi(notes, 8 << 8, 0xB0u | 64u << 8 | 127u << 16);
    ASSERT_TRUE(bench.run(*selector.node));
    ASSERT_EQ(a.contents->heard.size(), 2u);
    EXPECT_TRUE(selector.node->isPedalDown());

    index.atom->applyValue(1);
    clearNotes(notes);
    pushNote(notes, 4 << 8, NoteEvent::NOTE_OFF, 60, 0.0f);
    pushMidi(notes, 5 << 8, 0xB0u | 64u << 8 | 0u << 16);
    pushNote(notes, 6 << 8, NoteEvent::NOTE_ON, 62, 0.5f);
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_EQ(selector.node->selectedIndex(), 1);
    ASSERT_EQ(a.contents->heard.size(), 4u) << "note-off and pedal release on chain 0";
    EXPECT_EQ(a.contents->heard[2].eventType, NoteEvent::NOTE_OFF);
    EXPECT_EQ(a.contents->heard[2].key, 60);
    EXPECT_EQ(a.contents->heard[3].eventType, NoteEvent::WRAPPED_MIDI_EVENT);
    ASSERT_EQ(b.contents->heard.size(), 1u) << "only the new note on chain 1";
    EXPECT_EQ(b.contents->heard[0].key, 62);
    EXPECT_FALSE(selector.node->isPedalDown());
    EXPECT_EQ(selector.node->chainOfKey(60), -1);
    EXPECT_EQ(selector.node->chainOfKey(62), 1);

    // A chain inserted before chain 1 moves the key's owner with it.
    Nested front(bench, true);
    selector.model->insertNestedDeviceChain(front.model.get(), 0);
    EXPECT_EQ(selector.node->chainOfKey(62), 2);
    selector.model->removeNestedDeviceChain(front.model.get(), 0, false);
    EXPECT_EQ(selector.node->chainOfKey(62), 1);
    selector.model->removeNestedDeviceChain(one.model.get(), 1, false);
    EXPECT_EQ(selector.node->chainOfKey(62), -1) << "its chain is gone";
}

// The note-effect selector routes like the instrument selector and merges
// the chains' notes into outport 1; the note-effect layer plays every chain
// and merges their notes by sample frame, chain by chain.
TEST_F(ChainSelectorNodeTest, TheNoteEffectContainersMergeTheirChainsNotes)
{
    NodeBench bench(kBlock);
    Device a(bench, false, true);
    Device b(bench, false, true);
    Nested zero(bench, true);
    Nested one(bench, true);
    NoteEffectLayer layer(bench, core()->getNoteEffectLayerClass());
    ASSERT_NE(layer.node, nullptr) << "the layer has a node of its own";
    engine::EventOutport& notes = bench.events(12);
    layer.node->connectInport(1, &notes);
    pushNote(notes, 3 << 8, NoteEvent::NOTE_ON, 40, 0.5f);
    ASSERT_TRUE(bench.run(*layer.node));
    EXPECT_EQ(notesAt(layer.node->getOutport(1)).size(), 1u) << "no chain: the input";

    layer.add(zero);
    layer.add(one);
    zero.add(a);
    one.add(b);
    clearNotes(notes);
    pushNote(notes, 1 << 8, NoteEvent::NOTE_ON, 50, 0.5f);
    pushNote(notes, 3 << 8, NoteEvent::NOTE_ON, 52, 0.5f);
    ASSERT_TRUE(bench.run(*layer.node));
    std::vector<int32_t> keys;
    for (const Note& n : notesAt(layer.node->getOutport(1)))
        keys.push_back(n.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{50, 50, 52, 52})) << "frame by frame, chain by chain";

    Nested c0(bench, true);
    Nested c1(bench, true);
    Device d0(bench, false, true);
    Device d1(bench, false, true);
    IndexAtom index(bench, 2, 1);
    NoteEffectSelector selector(bench, core()->getNoteEffectSelectorClass(), &index);
    selector.add(c0);
    selector.add(c1);
    c0.add(d0);
    c1.add(d1);
    selector.node->connectInport(1, &notes);
    ASSERT_TRUE(bench.run(*selector.node));
    EXPECT_TRUE(d0.contents->heard.empty());
    ASSERT_EQ(d1.contents->heard.size(), 2u);
    keys.clear();
    for (const Note& n : notesAt(selector.node->getOutport(1)))
        keys.push_back(n.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{50, 52}));
}

} // namespace
