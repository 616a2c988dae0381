// The conversion, lookup-table and panel-value atoms: the processor each
// names, the conversions through the atom bench, integer to audio's
// messages, the lookup table from the model through message 0 to every
// processor, and the panel values' placeholder node.
#include "engine/model/common_atoms/conversion/ConversionAtomProcessors.h"
#include "engine/model/common_atoms/conversion/IntToAudioAtom.h"
#include "engine/model/common_atoms/conversion/LinearToRangedLogAtom.h"
#include "engine/model/common_atoms/lookup/IndexedLookupTableAtom.h"
#include "engine/model/common_atoms/lookup/LookupTable.h"
#include "engine/model/common_atoms/lookup/LookupTableProcessors.h"
#include "engine/model/common_atoms/panel/PanelOnlyComponentDummyNode.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/Ports.h"

#include "engine/model/core/Component.h"
#include "engine/model/core/ports/Port.h"
#include "zorva_common_atoms/BeattimeToTimeAtomClass.h"
#include "zorva_common_atoms/BooleanPanelValueClass.h"
#include "zorva_common_atoms/ContinuousLookupTableAtomClass.h"
#include "zorva_common_atoms/DiscreteLookupTableAtomClass.h"
#include "zorva_common_atoms/IndexedLookupTableAtomClass.h"
#include "zorva_common_atoms/IntToAudioAtomClass.h"
#include "zorva_common_atoms/IntToBoolAtomClass.h"
#include "zorva_common_atoms/KeyToFrequencyAtomClass.h"
#include "zorva_common_atoms/LinearToRangedLogAtomClass.h"
#include "zorva_common_atoms/LookupTableCell.h"
#include "zorva_common_atoms/LookupTableCellClass.h"
#include "zorva_common_atoms/LookupTableRow.h"
#include "zorva_common_atoms/LookupTableRowClass.h"
#include "zorva_common_atoms/OutOfBoundsMode.h"
#include "zorva_common_atoms/StringPanelValue.h"
#include "zorva_common_atoms/StringPanelValueClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// Port type numbers, shared by the description builder and the bench's event ports; a source must
// be made with the number its inport was described with.
constexpr uint32_t kMono = 0;
constexpr uint32_t kInt = 13;
constexpr uint32_t kBool = 25;

// Dereferences the resolved buffer without a check, so the index must be that of an existing audio
// outport.
const AudioBuffer& audioOut(Processor& p, uint32_t index = 0) { return *resolve(p.getOutport(index)); }

TEST(ConversionAtoms, EachNamesItsProcessor)
{
    // The names are compared as fully qualified strings, so renaming or moving a processor class
    // means changing its row. The key-to-frequency class has no "Atom" in its name, unlike the
    // rest.
    struct Case {
        ostrel::core::ClassDefinition* cls;
        const char* processor;
    };
    const Case cases[] = {
        {commonAtoms()->getBeattimeToTimeAtomClass(), "zrv::common_atoms::BeattimeToTimeAtomProcessor"},
        {commonAtoms()->getIntToAudioAtomClass(), "zrv::common_atoms::IntToAudioAtomProcessor"},
        {commonAtoms()->getIntToBoolAtomClass(), "zrv::common_atoms::IntToBoolAtomProcessor"},
        {commonAtoms()->getKeyToFrequencyAtomClass(), "zrv::common_atoms::KeyToFrequencyProcessor"},
        {commonAtoms()->getLinearToRangedLogAtomClass(), "zrv::common_atoms::LinearToRangedLogAtomProcessor"},
        {commonAtoms()->getContinuousLookupTableAtomClass(), "zrv::common_atoms::ContinuousLookupTableAtomProcessor"},
        {commonAtoms()->getDiscreteLookupTableAtomClass(), "zrv::common_atoms::DiscreteLookupTableAtomProcessor"},
        {commonAtoms()->getIndexedLookupTableAtomClass(), "zrv::common_atoms::IndexedLookupTableAtomProcessor"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(namesProcessor(c.cls, c.processor));
}

// ---- key to frequency, ranged log, beat time

TEST(KeyToFrequency, KeysGiveTheirPitchesAndTheCubicsErrorIsPinned)
{
    AtomBench bench(128);
    auto p = DescriptionBuilder().in(kMono).out(kMono).make<ca::KeyToFrequencyProcessor>();
    AudioOutport& keys = bench.audio(1);
    bench.connect(*p, 0, keys);

    // Three keys whole octaves apart must come out exactly, hence the equality test; the
    // approximation's error may show only between them.
    for (const auto& [key, hertz] : {std::pair{69.0f, 440.0f}, {57.0f, 220.0f}, {81.0f, 880.0f}}) {
        setConstant(keys, {key});
        bench.run(*p);
        EXPECT_TRUE(audioOut(*p).isConstant()) << "a constant key gives a constant frequency";
        EXPECT_EQ(sampleAt(audioOut(*p), 0, 0), hertz) << key;
    }

    // With 128 frames and the frame number as key, a single block covers keys 0 to 127.
    setFrames(keys, 128, [](int32_t frame, uint32_t) { return static_cast<float>(frame); });
    bench.run(*p);
    double worst = 0.0;
    for (int32_t k = 0; k < 128; ++k) {
        const double exact = 440.0 * std::pow(2.0, (k - 69) / 12.0);
        worst = std::max(worst, std::fabs(static_cast<double>(sampleAt(audioOut(*p), k, 0)) - exact) / exact);
    }
    // The lower bound is deliberate: an exact power function would fail here, so a change of
    // approximation in either direction gets noticed. The upper bound of 2e-4 allows about 0.09 Hz
    // at 440 Hz.
    EXPECT_GT(worst, 1e-5);
    EXPECT_LT(worst, 2e-4) << "the cubic's relative error over the keys";
}

TEST(KeyToFrequency, PairsOnlyThePortsBothSidesHave)
{
    AtomBench bench(64);
    AudioOutport& a = bench.audio(1);
    AudioOutport& b = bench.audio(1);
    setConstant(a, {69.0f});
    setConstant(b, {81.0f});
    // Two inports and one outport make one pair. The result is 440 from inport 0, and the 81 on
    // inport 1 must have no influence.
    auto fewerOut = DescriptionBuilder().in(kMono).in(kMono).out(kMono).make<ca::KeyToFrequencyProcessor>();
    bench.connect(*fewerOut, 0, a);
    bench.connect(*fewerOut, 1, b);
    bench.run(*fewerOut);
    EXPECT_EQ(sampleAt(audioOut(*fewerOut), 0, 0), 440.0f);

    auto fewerIn = DescriptionBuilder().in(kMono).out(kMono).out(kMono).make<ca::KeyToFrequencyProcessor>();
    bench.connect(*fewerIn, 0, b);
    bench.run(*fewerIn);
    EXPECT_EQ(sampleAt(audioOut(*fewerIn, 0), 0, 0), 880.0f);
    EXPECT_EQ(sampleAt(audioOut(*fewerIn, 1), 0, 0), 0.0f) << "an outport without an inport stays silent";
}

// Builds a processor from an atom with the given range. The range is applied before the processor
// is made, because it is picked up at construction, and the local handle on the atom is gone once
// this returns.
std::unique_ptr<ca::LinearToRangedLogAtomProcessor> rangedLog(double range)
{
    SmartPtr<ca::LinearToRangedLogAtom> atom =
        makeAtom<ca::LinearToRangedLogAtom>(commonAtoms()->getLinearToRangedLogAtomClass());
    atom->applyRangeInDecibels(range);
    return DescriptionBuilder().in(kMono).out(kMono).atom(atom.get()).make<ca::LinearToRangedLogAtomProcessor>();
}

TEST(LinearToRangedLog, SixtyDecibelsMapOntoZeroToOne)
{
    AtomBench bench(64);
    auto p = rangedLog(60.0);
    EXPECT_EQ(p->range(), 60.0f);
    AudioOutport& in = bench.audio(1);
    bench.connect(*p, 0, in);
    // The expected curve is 1 + 20 * log10(x) / 60, clamped to 0..1. For 0.1 that is 1 - 20/60 =
    // 2/3, and 0.0316 is close to -30 dB and gives 0.5, with a wider tolerance because the input
    // is rounded. Zero and negative inputs, which have no logarithm, give 0, and 2.0 is held at 1.
    const struct {
        float x, y, tolerance;
    } cases[] = {{1.0f, 1.0f, 1e-6f},    {2.0f, 1.0f, 1e-6f},  {0.001f, 0.0f, 1e-5f},     {0.0f, 0.0f, 1e-5f},
                 {0.0316f, 0.5f, 1e-3f}, {-3.0f, 0.0f, 1e-5f}, {0.1f, 2.0f / 3.0f, 1e-5f}};
    for (const auto& c : cases) {
        setConstant(in, {c.x});
        bench.run(*p);
        EXPECT_NEAR(sampleAt(audioOut(*p), 0, 0), c.y, c.tolerance) << c.x;
    }
}

TEST(LinearToRangedLog, RangesWithoutAScaleStayFinite)
{
    AtomBench bench(64);
    // Zero would divide by zero in the mapping, a negative range would turn it round, NaN would
    // spread to the output, and 1e6 dB is far beyond what a float amplitude can span. The output
    // must stay finite and within 0..1 for each of them.
    for (double range : {0.0, -5.0, std::nan(""), 1e6}) {
        auto p = rangedLog(range);
        AudioOutport& in = bench.audio(1);
        bench.connect(*p, 0, in);
        for (float x : {0.0f, 0.5f, 1.0f}) {
            setConstant(in, {x});
            bench.run(*p);
            const float y = sampleAt(audioOut(*p), 0, 0);
            EXPECT_TRUE(std::isfinite(y) && y >= 0.0f && y <= 1.0f) << range << " at " << x << ": " << y;
        }
    }
    // A range of zero is raised to the minimum at construction rather than kept.
    EXPECT_EQ(rangedLog(0.0)->range(), ca::LinearToRangedLogAtomProcessor::kMinimumRange);
}

TEST(BeattimeToTime, BeatsBecomeSecondsAtTheBlocksTempo)
{
    AtomBench bench(64);
    auto p = DescriptionBuilder().in(kMono).out(kMono).make<ca::BeattimeToTimeAtomProcessor>();
    AudioOutport& beats = bench.audio(1);
    bench.connect(*p, 0, beats);
    setConstant(beats, {1.0f});
    // Seconds are beats * 60 / tempo: 1 * 60 / 120 = 0.5, then 3 * 60 / 90 = 2. The tempo changes
    // between two runs of the same processor, so it has to be read per block and not stored at
    // construction.
    bench.time().tempo(120.0);
    bench.run(*p);
    EXPECT_EQ(sampleAt(audioOut(*p), 0, 0), 0.5f);
    bench.time().tempo(90.0);
    setConstant(beats, {3.0f});
    bench.run(*p);
    EXPECT_FLOAT_EQ(sampleAt(audioOut(*p), 0, 0), 2.0f);
}

// ---- integer to audio

struct IntToAudioRig {
    // The order of the members matters: integers is a reference into bench and needs it built
    // first, and p comes last so that it is destroyed before the ports it is connected to.
    AtomBench bench{256};
    SmartPtr<ca::IntToAudioAtom> atom = makeAtom<ca::IntToAudioAtom>(commonAtoms()->getIntToAudioAtomClass());
    EventOutport& integers = bench.events(kInt);
    std::unique_ptr<ca::IntToAudioAtomProcessor> p;

    // The settings go onto the atom before the processor exists, so they arrive through
    // construction and not through messages. With multiplier 2 and offset 1, an integer v gives 2v
    // + 1.
    explicit IntToAudioRig(bool smoothing)
    {
        atom->applyMultiplier(2.0);
        atom->applyOffset(1.0);
        atom->applySmoothing(smoothing);
        p = DescriptionBuilder().in(kInt).out(kMono).atom(atom.get()).make<ca::IntToAudioAtomProcessor>();
        bench.connect(*p, 0, integers);
    }
    // Runs one block and returns its first channel. All values land on frame 10; an empty list
    // pushes nothing, so the block sees only what the source carries over from earlier ones.
    std::vector<float> block(std::initializer_list<int32_t> values = {})
    {
        bench.beginBlock();
        for (int32_t v : values)
            pushInt(integers, at(10), v);
        bench.run(*p);
        return channel(audioOut(*p), 0, bench.blockSize());
    }
};

TEST(IntToAudio, ScalesAndOffsetsItsIntegersAndGlidesWhenSmoothing)
{
    IntToAudioRig smooth(true);
    EXPECT_EQ(smooth.p->multiplier(), 2.0f) << "the atom's values at construction";
    // 3 * 2 + 1 = 7 is already there on frame 0 although the event sits on frame 10: the integer
    // applies to the whole block, and with no earlier value there is nothing to glide from.
    EXPECT_EQ(smooth.block({3}).front(), 7.0f) << "the first block jumps";
    // The target is 4 * 2 + 1 = 9. The glide has left 7 by its first sample and is still short of
    // 9 after 256 frames, rising or level all the way.
    const std::vector<float> glide = smooth.block({4});
    EXPECT_GT(glide.front(), 7.0f);
    EXPECT_LT(glide.back(), 9.0f);
    for (size_t i = 1; i < glide.size(); ++i)
        ASSERT_GE(glide[i], glide[i - 1]) << i;

    IntToAudioRig jump(false);
    jump.block({3});
    const std::vector<float> jumped = jump.block({4});
    // Without smoothing the new value fills the whole block from its first frame, so the buffer
    // can be marked constant.
    EXPECT_EQ(jumped.front(), 9.0f);
    EXPECT_TRUE(audioOut(*jump.p).isConstant());

    // A new multiplier waits for the next integer.
    jump.p->handleMessage(ca::int_to_audio_messages::kMultiplierMessage, Arguments::makeDouble(10.0).get());
    EXPECT_EQ(jump.block().front(), 9.0f);
    // 4 * 10 + 1 = 41. The integer is the same 4 as before, so a repeated value must still be
    // worked out afresh and not skipped as unchanged.
    EXPECT_EQ(jump.block({4}).front(), 41.0f);
}

TEST(IntToAudio, AJumpOfAThousandSettlesWithoutPassingItsTarget)
{
    IntToAudioRig rig(true);
    // Takes up the jump of the first block, so that the 1000 that follows is a glide from 1 to
    // 2001.
    rig.block({0});
    std::vector<float> all;
    // The 1000 is sent in the first of 20 blocks and the others run on the carried event, giving
    // the glide 5120 frames to settle.
    for (int b = 0; b < 20; ++b) {
        const std::vector<float> block =
            rig.block(b == 0 ? std::initializer_list<int32_t>{1000} : std::initializer_list<int32_t>{});
        all.insert(all.end(), block.begin(), block.end());
    }
    for (size_t i = 1; i < all.size(); ++i) {
        ASSERT_LE(all[i], 2001.0f) << i;
        ASSERT_GE(all[i], all[i - 1]) << i;
    }
    // An exact comparison: the glide has to land on its target, not just come ever closer to it.
    EXPECT_EQ(all.back(), 2001.0f);
}

TEST(IntToAudio, ASourceWithoutEventsGivesTheOffset)
{
    IntToAudioRig rig(true);
    // With no event the integer counts as 0, so the result is 0 * 2 + 1 = 1, smoothing or not.
    EXPECT_EQ(rig.block().front(), 1.0f);
}

TEST(IntToAudio, EachApplyPostsItsMessageChangedOrNot)
{
    AtomBench bench(32);
    SmartPtr<ca::IntToAudioAtom> atom = makeAtom<ca::IntToAudioAtom>(commonAtoms()->getIntToAudioAtomClass());
    NodeRecorder recorder; // outlived by the atom it stands in for
    // The recorder takes the place of the atom's node, so what the setters post is captured in
    // order instead of reaching an engine.
    recorder.standIn(*atom);
    atom->applyMultiplier(2.0);
    atom->applyMultiplier(2.0); // unchanged: nothing forwarded, message 1 still
    atom->applyOffset(0.5);
    // Toggling the current value guarantees a change whatever the atom starts with, so the
    // forwarded property message is expected too.
    atom->applySmoothing(!atom->getSmoothing());
    std::vector<int32_t> ids;
    for (const RecordedMessage& m : recorder.takeMessages())
        ids.push_back(m.id);
    // In order: the first multiplier gives its forwarded id and then 1, the repeated one gives 1
    // alone, the offset gives its forwarded id and then 0, and smoothing gives its own and then 2.
    EXPECT_EQ(ids, (std::vector<int32_t>{0x40000000 + 844, 1, 1, 0x40000000 + 845, 0, 0x40000000 + 846, 2}));
    // The recorder is destroyed before the atom, which would otherwise be left pointing at it.
    atom->setNode(nullptr);
}

// ---- integer to Boolean

TEST(IntToBool, NonZeroIsTrueAtTheSameTimesAndARebuildSendsTheStateAgain)
{
    AtomBench bench(256);
    EventOutport& integers = bench.events(kInt);
    auto p = DescriptionBuilder().in(kInt).out(kBool).make<ca::IntToBoolAtomProcessor>();
    bench.connect(*p, 0, integers);
    bench.beginBlock();
    // Covers zero, a positive and a negative integer: 0 is false, 5 and -1 are both true. Times
    // must pass through unchanged.
    pushInt(integers, at(3), 0);
    pushInt(integers, at(40), 5);
    pushInt(integers, at(200), -1);
    bench.run(*p);
    EXPECT_EQ(bools(p->getOutport(0)), (std::vector<BoolAt>{{at(3), false}, {at(40), true}, {at(200), true}}));

    bench.beginBlock(); // the source carries -1 over
    bench.run(*p);
    const std::vector<BoolAt> kept = bools(p->getOutport(0));
    // The carried -1 must not be converted into a second event: the outport already carries its
    // own last Boolean.
    ASSERT_EQ(kept.size(), 1u) << "only its own last event, carried over";
    EXPECT_TRUE(kept[0].value);

    // A new processor joins the same source within the same block. It has sent nothing yet, so
    // here the carried -1 does have to produce an event.
    auto rebuilt = DescriptionBuilder().in(kInt).out(kBool).make<ca::IntToBoolAtomProcessor>();
    bench.connect(*rebuilt, 0, integers);
    bench.run(*rebuilt);
    const std::vector<BoolAt> again = bools(rebuilt->getOutport(0));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].value) << "the state the source held";
}

// ---- lookup tables

SmartPtr<ca::IndexedLookupTableAtom> lookupAtom(const std::vector<std::vector<double>>& rows, int32_t rowCount,
                                                int32_t columnCount)
{
    // Builds an atom with its table and ports. The row and column counts are set independently of
    // the rows passed in, so a caller can declare a table larger than its data.
    SmartPtr<ca::IndexedLookupTableAtom> atom =
        makeAtom<ca::IndexedLookupTableAtom>(commonAtoms()->getIndexedLookupTableAtomClass());
    atom->applyRowCount(rowCount);
    atom->applyColumnCount(columnCount);
    for (const std::vector<double>& values : rows) {
        SmartPtr<ca::LookupTableRow> row = makeAtom<ca::LookupTableRow>(commonAtoms()->getLookupTableRowClass());
        for (double v : values) {
            // Cells are appended by inserting at the current count, which keeps them in the order
            // of the values; the rows below are added the same way.
            SmartPtr<ca::LookupTableCell> cell =
                makeAtom<ca::LookupTableCell>(commonAtoms()->getLookupTableCellClass());
            cell->applyValue(v);
            row->insertCell(cell.get(), row->getCellCount());
        }
        atom->insertRowData(row.get(), atom->getRowDataCount());
    }
    addInPort(*atom, coreModule()->getIntegerPortClass());
    // Three audio outports whatever the column count, so a table of two columns leaves the last
    // outport without one.
    for (int32_t c = 0; c < 3; ++c)
        addOutPort(*atom, coreModule()->getAudioPortClass());
    return atom;
}

// Row r, column c holds 3r + c + 1, so each value tells which cell it was read from.
const std::vector<std::vector<double>> kTable = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

TEST(IndexedLookupTable, TheModeChoosesTheRowOfAnIndexOutsideTheTable)
{
    using P = ca::IndexedLookupTableAtomProcessor;
    // Wrapping has to give a remainder that is not negative: -4 % 3 is -1 in C++, which becomes
    // row 2. INT32_MIN leaves -2 and becomes row 1, without being negated, which would overflow.
    // In zero mode -1 means that no row applies.
    const struct {
        int32_t mode, index, row;
    } cases[] = {{P::kClip, -5, 0}, {P::kClip, 7, 2},   {P::kClip, 1, 1},  {P::kWrap, 3, 0},
                 {P::kWrap, -1, 2}, {P::kWrap, -3, 0},  {P::kWrap, -4, 2}, {P::kWrap, INT32_MIN, 1},
                 {P::kZero, 3, -1}, {P::kZero, -1, -1}, {P::kZero, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(P::rowFor(c.index, 3, c.mode), c.row) << c.mode << " " << c.index;
}

// Runs the lookup through the node the atom itself provides, so edits on the atom travel the real
// way to the processor. The node owns p, and the rig owns the node. Tests must check p for null
// before calling row, which dereferences it.
struct LookupRig {
    AtomBench bench{64};
    NodeRecorder recorder;
    SmartPtr<ca::IndexedLookupTableAtom> atom;
    zrv::core::AtomNode* node = nullptr;
    ca::IndexedLookupTableAtomProcessor* p = nullptr;
    EventOutport& indexes = bench.events(kInt);

    LookupRig(const std::vector<std::vector<double>>& rows, int32_t rowCount, int32_t columnCount)
        : atom(lookupAtom(rows, rowCount, columnCount))
    {
        // The processor is taken from the atom's own node rather than from a builder; if it is not
        // of the expected type, p stays null and nothing is connected.
        node = static_cast<zrv::core::AtomNode*>(atom->provideNode());
        p = dynamic_cast<ca::IndexedLookupTableAtomProcessor*>(node->getProcessor(0));
        if (p != nullptr)
            bench.connect(*p, 0, indexes);
    }
    // The atom lets go of its node before the node is deleted, so it is not left with a dangling
    // pointer. Both steps come before bench is destroyed, since its ports are connected to the
    // processor.
    ~LookupRig()
    {
        atom->setNode(nullptr);
        delete node;
    }
    // Pushes one index at the start of a new block and returns the first sample of each of the
    // three outports. The outputs must be constant, otherwise one sample would not stand for the
    // block.
    std::vector<float> row(int32_t index)
    {
        bench.beginBlock();
        pushInt(indexes, at(0), index);
        bench.run(*p);
        std::vector<float> out;
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_TRUE(audioOut(*p, k).isConstant());
            out.push_back(sampleAt(audioOut(*p, k), 0, 0));
        }
        return out;
    }
};

TEST(IndexedLookupTable, ReadsTheRowOfTheIndexInEveryMode)
{
    LookupRig rig(kTable, 3, 3);
    ASSERT_NE(rig.p, nullptr);
    // No mode has been applied yet, so this also pins clip as the mode a new atom starts with: -5
    // reads row 0 and 7 reads row 2.
    EXPECT_EQ(rig.row(-5), (std::vector<float>{1, 2, 3})) << "clip";
    EXPECT_EQ(rig.row(7), (std::vector<float>{7, 8, 9}));
    // A mode change takes effect without a table update, unlike a cell edit.
    rig.atom->applyWrapMode(ca::OutOfBoundsMode::wrap());
    EXPECT_EQ(rig.p->wrapMode(), ca::IndexedLookupTableAtomProcessor::kWrap) << "forwarded at once";
    EXPECT_EQ(rig.row(-1), (std::vector<float>{7, 8, 9}));
    rig.atom->applyWrapMode(ca::OutOfBoundsMode::zero());
    EXPECT_EQ(rig.row(3), (std::vector<float>{0, 0, 0}));
    // Zero mode silences indexes outside the table; one inside still reads its row.
    EXPECT_EQ(rig.row(1), (std::vector<float>{4, 5, 6}));
}

TEST(IndexedLookupTable, ACellEditReachesTheEngineOnlyWithTheUpdate)
{
    LookupRig rig(kTable, 3, 3);
    ASSERT_NE(rig.p, nullptr);
    // Kept for comparing addresses and not to be read after the update, when the old table may be
    // gone.
    const ca::LookupTableData* before = rig.p->table();
    // The processor reads a snapshot of the table, so the 40 stays in the model and row 1 still
    // begins with 4 until the update is sent.
    rig.atom->getRowData(1)->getCell(0)->applyValue(40.0);
    EXPECT_EQ(rig.row(1), (std::vector<float>{4, 5, 6}));
    rig.atom->updateTableOnEngine();
    EXPECT_NE(rig.p->table(), before) << "the old table went back with the pack";
    EXPECT_EQ(rig.row(1), (std::vector<float>{40, 5, 6}));
}

TEST(IndexedLookupTable, AShortTableReadsZerosAndOutportsPastTheColumnsGiveZero)
{
    LookupRig rig({{1, 2}, {3}}, 3, 2);
    ASSERT_NE(rig.p, nullptr);
    // The size follows the declared row count of 3, not the two rows supplied.
    EXPECT_EQ(rig.p->table()->rows(), 3u);
    EXPECT_EQ(rig.row(0), (std::vector<float>{1, 2, 0})) << "column 2 lies past the table's two";
    // The second row has one cell, so its second column reads 0; the third outport is 0 because
    // the table has two columns.
    EXPECT_EQ(rig.row(1), (std::vector<float>{3, 0, 0}));
    EXPECT_EQ(rig.row(2), (std::vector<float>{0, 0, 0})) << "a row the model lacks";
}

TEST(IndexedLookupTable, OneUpdateServesEveryVoicesProcessor)
{
    AtomBench bench(64);
    SmartPtr<ca::IndexedLookupTableAtom> atom = lookupAtom(kTable, 3, 3);
    const ProcessorDescription description =
        DescriptionBuilder().in(kInt).out(kMono).out(kMono).out(kMono).atom(atom.get()).build();
    std::vector<std::unique_ptr<ca::IndexedLookupTableAtomProcessor>> voices;
    // All four processors come from one description, as the voices of one atom would, and start
    // with the table as it was before the edit below.
    for (int v = 0; v < 4; ++v)
        voices.push_back(std::make_unique<ca::IndexedLookupTableAtomProcessor>(description));
    atom->getRowData(2)->getCell(2)->applyValue(-9.0);
    {
        // One pack serves four handlers, so each must share the new table rather than take it out
        // of the pack. The pack also collects the four replaced tables, so that no handler has to
        // free one.
        ca::LookupTableArguments pack(ca::LookupTableData::fromAtom(*atom));
        for (const auto& p : voices)
            p->handleMessage(ca::LookupTableAtomProcessor::kTableMessage, &pack);
        for (const auto& p : voices)
            EXPECT_EQ(p->table(), pack.table());
    } // the four old tables are released here; the new one lives on in the processors
    // The pack is gone by now, so reading -9 shows that each processor holds the new table on its
    // own account.
    for (const auto& p : voices)
        EXPECT_EQ(p->table()->at(2, 2), -9.0);
}

// ---- panel values

TEST(PanelValues, GetAPlaceholderNodeWithAnUnconnectedInportPerInputPort)
{
    AtomBench bench(32);
    SmartPtr<ca::StringPanelValue> panel = makeAtom<ca::StringPanelValue>(commonAtoms()->getStringPanelValueClass());
    for (int i = 0; i < 3; ++i) {
        SmartPtr<zrv::core::Port> port = makeAtom<zrv::core::Port>(coreModule()->getAudioPortClass());
        panel->insertInPort(port.get(), panel->getInPortCount());
    }
    std::unique_ptr<engine::EngineNode> node(panel->createNode());
    auto* dummy = dynamic_cast<ca::PanelOnlyComponentDummyNode*>(node.get());
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->getNodeInportCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(dummy->getNodeInportType(i), engine::kNoConverterPortType);
    EXPECT_EQ(dummy->getNodeInportType(3), engine::kNoPortType);
    // An empty callback means the node has nothing to run in a block, yet it still takes messages
    // such as the voice count.
    EXPECT_TRUE(dummy->getProcessCallback().isEmpty());
    dummy->handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, Arguments::makeInt(4).get());
    EXPECT_EQ(dummy->getVoiceCount(), 4);

    // Made through the base component type, so createNode is reached by virtual dispatch and must
    // give the same kind of node for the Boolean value as for the string.
    SmartPtr<zrv::core::Component> flag = makeAtom<zrv::core::Component>(commonAtoms()->getBooleanPanelValueClass());
    std::unique_ptr<engine::EngineNode> other(flag->createNode());
    EXPECT_NE(dynamic_cast<ca::PanelOnlyComponentDummyNode*>(other.get()), nullptr) << "one creation for both";
}

} // namespace
