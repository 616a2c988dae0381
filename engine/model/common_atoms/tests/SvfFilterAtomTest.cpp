// The state-variable filter atom and its processor: the atom's messages and
// the values processors are built from; the processor's port signature,
// messages, entry-point choice, state and pass-through.
#include "engine/model/common_atoms/filter/SvfFilterAtom.h"
#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/SilentProcessor.h"

#include "zorva_common_atoms/SvfFilterNonlinearity.h"
#include "zorva_common_atoms/SvfFilterResonanceMode.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;
using ca::SvfFilterAtom;
using ca::SvfFilterAtomProcessor;

// A filter atom with its six in-ports and its out-port.
SmartPtr<SvfFilterAtom> newFilter()
{
    SmartPtr<SvfFilterAtom> filter = makeAtom<SvfFilterAtom>(commonAtoms()->getSvfFilterAtomClass());
    // The order of the ports is part of the signature: signal, type, cutoff, gain, resonance and
    // enable become ports 0 to 5, and the processor is refused if a port has the wrong kind, as
    // DefaultsPortsAndSignature shows.
    addInPort(*filter, coreModule()->getAudioPortClass());
    addInPort(*filter, coreModule()->getIntegerPortClass());
    for (int i = 0; i < 3; ++i)
        addInPort(*filter, coreModule()->getAudioPortClass());
    addInPort(*filter, coreModule()->getBooleanPortClass());
    addOutPort(*filter, coreModule()->getAudioPortClass());
    return filter;
}

DescriptionBuilder filterPorts(uint32_t channels)
{
    // in(0, 3) adds three ports of code 0, which makes six in all. The same channel count is used
    // for the signal input and the output.
    return DescriptionBuilder().in(audioCode(channels)).in(24).in(0, 3).in(25).out(audioCode(channels));
}

template <int32_t L, int32_t F, bool S>
engine::ProcessCallback entry(SvfFilterAtomProcessor& p)
{
    // The template arguments are the output layout, the oversampling factor and whether the
    // nonlinearity is the soft limit. Each combination is a separate function, so comparing
    // callbacks shows which one was chosen.
    return engine::ProcessCallback::make<&SvfFilterAtomProcessor::process<L, F, S>>(&p);
}

// ---- the atom

TEST(SvfFilterAtom, NamesItsProcessorAndPostsItsFourMessages)
{
    AtomBench bench(32);
    const SmartPtr<SvfFilterAtom> filter = newFilter();
    ASSERT_NE(filter->getProcessorCreator(), nullptr);
    EXPECT_EQ(std::string(filter->getProcessorCreator()->typeName()), "zrv::common_atoms::SvfFilterAtomProcessor");
    EXPECT_EQ(filter->getProcessorCreator(), filter->getProcessorCreator()) << "one function-static creator";
    EXPECT_EQ(filter->nonlinearityValue(), 4) << "unset (made without a link): soft_limit";
    EXPECT_EQ(filter->resonanceModeValue(), 0) << "unset: Q";

    NodeRecorder recorder;
    // The recorder takes the node's place, so the messages stay available for inspection. It is
    // declared after the filter and destroyed before it, which is why the filter has to be
    // detached with setNode(nullptr) at the end.
    recorder.standIn(*filter);
    filter->applyInternalOversampling(3);
    filter->applyNonlinearity(ca::SvfFilterNonlinearity::tanh());
    filter->applyClipLevel(0.0);
    filter->applyClipLevel(-36.0);
    filter->applyClipLevel(36.0);
    filter->applyResonanceMode(ca::SvfFilterResonanceMode::R2());
    filter->applyResonanceMode(ca::SvfFilterResonanceMode::R2()); // unchanged: posted again
    const std::vector<RecordedMessage> m = recorder.takeMessages();
    ASSERT_EQ(m.size(), 7u);
    const std::vector<int16_t> int32{Arguments::INT};
    const std::vector<int16_t> float32{Arguments::FLOAT};
    EXPECT_EQ(m[0].id, SvfFilterAtom::kInternalOversamplingMessage);
    EXPECT_EQ(m[0].types, int32);
    EXPECT_EQ(m[0].intAt(0), 3);
    EXPECT_EQ(m[1].id, SvfFilterAtom::kNonlinearityMessage);
    EXPECT_EQ(m[1].types, int32);
    EXPECT_EQ(m[1].intAt(0), 2);
    // Levels become gains as 10^(dB / 20): 0 dB is 1, -36 dB is 10^-1.8 and 36 dB is 10^1.8. The
    // comparison is exact, so computing the power in float could fail it.
    const float gains[] = {1.0f, 0.015848932f, 63.095734f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m[2 + i].id, SvfFilterAtom::kClipGainMessage);
        EXPECT_EQ(m[2 + i].types, float32);
        EXPECT_EQ(m[2 + i].floatAt(0), gains[i]) << "rounded once from the double power";
    }
    EXPECT_EQ(m[5].id, SvfFilterAtom::kResonanceModeMessage);
    EXPECT_EQ(m[5].intAt(0), 1);
    EXPECT_EQ(m[6].intAt(0), 1);
    EXPECT_EQ(filter->getInternalOversampling(), 3);
    EXPECT_EQ(filter->getClipLevel(), 36.0);
    EXPECT_EQ(filter->resonanceModeValue(), 1);
    filter->setNode(nullptr);
}

TEST(SvfFilterAtom, ProcessorsAreBuiltFromTheAtomsValues)
{
    AtomBench bench(32);
    const SmartPtr<SvfFilterAtom> filter = newFilter();
    // No node is attached here, so these values can reach the processor only through what the atom
    // has stored when createProcessors() runs.
    filter->applyInternalOversampling(3);
    filter->applyNonlinearity(ca::SvfFilterNonlinearity::none());
    filter->applyClipLevel(-36.0);
    filter->applyResonanceMode(ca::SvfFilterResonanceMode::R2());
    const std::unique_ptr<ProcessorVector> processors = filter->createProcessors();
    ASSERT_EQ(processors->size(), 1u);
    // The vector owns the processor, so this pointer is good only as long as processors lives.
    auto* p = dynamic_cast<SvfFilterAtomProcessor*>(processors->front().get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->internalOversampling(), 3);
    EXPECT_EQ(p->nonlinearity(), 0);
    EXPECT_EQ(p->resonanceMode(), 1);
    EXPECT_EQ(p->clipGain(), 0.015848932f);
    // The reciprocal is taken in float from the already rounded gain, not from the dB value, and
    // the exact comparison depends on that.
    EXPECT_EQ(p->reciprocalClipGain(), 1.0f / 0.015848932f);
    p->refreshProcessCallback();
    EXPECT_EQ(resolve(p->getOutport(0))->channels, 2u) << "channel_count parent: stereo";
    EXPECT_FALSE(p->processCallback().isEmpty());
    EXPECT_TRUE(p->processCallback() == (entry<2, 3, false>(*p)));
}

// The whole road: apply, node message, the node's processor at the next
// block; a new factor switches the entry and keeps the state.
TEST(SvfFilterAtom, AppliedValuesReachTheNodesProcessor)
{
    AtomBench bench(64);
    NodeRecorder recorder;
    const SmartPtr<SvfFilterAtom> filter = newFilter();
    auto* node = static_cast<zrv::core::AtomNode*>(filter->provideNode());
    ASSERT_NE(node, nullptr);
    auto* p = dynamic_cast<SvfFilterAtomProcessor*>(node->getProcessor(0));
    ASSERT_NE(p, nullptr);
    // Each slot gets its own value, so a cleared, moved or partly copied state shows up in the
    // comparison at the end.
    for (uint32_t i = 0; i < SvfFilterAtomProcessor::kStateFloats; ++i)
        p->state()[i] = static_cast<float>(i);

    filter->applyInternalOversampling(2);
    filter->applyNonlinearity(ca::SvfFilterNonlinearity::hard_clip());
    filter->applyClipLevel(36.0);
    filter->applyResonanceMode(ca::SvfFilterResonanceMode::R2());
    ASSERT_EQ(node->getProcessor(0), p) << "messages do not replace the processor";
    EXPECT_EQ(p->internalOversampling(), 2);
    EXPECT_EQ(p->nonlinearity(), 1);
    EXPECT_EQ(p->clipGain(), 63.095734f);
    EXPECT_EQ(p->resonanceMode(), 1);
    EXPECT_TRUE(p->processCallback() == (entry<2, 2, false>(*p))) << "hard_clip runs the plain entry";
    for (uint32_t i = 0; i < SvfFilterAtomProcessor::kStateFloats; ++i)
        EXPECT_EQ(p->state()[i], static_cast<float>(i)) << i;
    // The atom is detached before the node is deleted, so that it is not left with a pointer to
    // freed memory.
    filter->setNode(nullptr);
    delete node;
}

// ---- the processor

TEST(SvfFilterProcessor, DefaultsPortsAndSignature)
{
    AtomBench bench(64);
    auto p = filterPorts(2).make<SvfFilterAtomProcessor>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getInportCount(), 6u);
    EXPECT_EQ(p->getOutportCount(), 1u);
    EXPECT_EQ(p->getInport(6), nullptr);
    EXPECT_NE(dynamic_cast<DiscreteParameterInport*>(p->getInport(1)), nullptr);
    EXPECT_NE(dynamic_cast<DiscreteParameterInport*>(p->getInport(5)), nullptr);
    for (uint32_t i : {0u, 2u, 3u, 4u})
        EXPECT_NE(dynamic_cast<AudioInport*>(p->getInport(i)), nullptr) << i;
    // Index 6 is one past the last in-port and has to answer false; port 5, the enable, is the
    // only one that answers true.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(p->canRunWithoutInport(i), i == 5) << i;
    EXPECT_EQ(p->internalOversampling(), 1);
    EXPECT_EQ(p->nonlinearity(), SvfFilterAtomProcessor::kSoftLimit);
    EXPECT_EQ(p->resonanceMode(), 0);
    EXPECT_EQ(p->clipGain(), 1.0f);
    EXPECT_EQ(p->reciprocalClipGain(), 1.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.get()) % 64, 0u);
    // The state is checked for 32-byte alignment, the width of eight floats, which aligned vector
    // loads of that size need.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->state()) % 32, 0u);
    for (uint32_t i = 0; i < SvfFilterAtomProcessor::kStateFloats; ++i)
        EXPECT_EQ(p->state()[i], 0.0f) << i;
    EXPECT_EQ(resolve(p->getOutport(0))->frameCapacity, 64);
    EXPECT_EQ(resolve(p->getOutport(0))->channels, 2u);

    // Each row departs from the signature built by filterPorts in one respect. Creation does not
    // answer with null in these cases: it yields a SilentProcessor instead.
    const DescriptionBuilder refused[] = {
        DescriptionBuilder().in(1).in(24).in(0, 3).out(1),                // five inports
        DescriptionBuilder().in(1).in(24).in(0, 3).in(25).in(0).out(1),   // seven
        DescriptionBuilder().in(1).in(0).in(0, 3).in(25).out(1),          // the type read as audio
        DescriptionBuilder().in(1).in(24).in(0, 3).in(24).out(1),         // the enable as an integer
        DescriptionBuilder().in(1).in(24).in(0, 2).in(9).in(25).out(1),   // resonance as events
        DescriptionBuilder().in(1).in(24).in(0, 3).in(25).out(25),        // no audio out
        DescriptionBuilder().in(1).in(24).in(0, 3).in(25).out(1).out(1)}; // two outports
    for (const DescriptionBuilder& d : refused)
        EXPECT_NE(dynamic_cast<SilentProcessor*>(d.makeWith<SvfFilterAtomProcessor>().get()), nullptr);
}

// The entry point by output layout, factor and nonlinearity; factors outside
// 1 .. 4 are held to that range.
TEST(SvfFilterProcessor, TheCallbackIsTheEntryForLayoutFactorAndSoftLimit)
{
    AtomBench bench(32);
    struct Layout {
        uint32_t channels;
        int32_t layout;
    };
    for (const Layout l : {Layout{1, 1}, Layout{2, 2}, Layout{4, 4}, Layout{8, 8}}) {
        // One processor goes through all 56 combinations of a layout, so the chosen entry must
        // depend only on the current two fields and not on the path taken to them.
        auto p = filterPorts(l.channels).make<SvfFilterAtomProcessor>();
        for (int32_t factor : {-3, 0, 1, 2, 3, 4, 5, 100}) {
            for (int32_t nonlinearity : {0, 1, 2, 3, 4, 5, -1}) {
                p->handleMessage(SvfFilterAtom::kInternalOversamplingMessage, Arguments::makeInt(factor).get());
                p->handleMessage(SvfFilterAtom::kNonlinearityMessage, Arguments::makeInt(nonlinearity).get());
                // The field keeps the factor as sent and only the choice of entry is clamped: 100
                // is still reported as 100 but runs the factor 4 entry, and -3 runs the factor 1
                // entry.
                EXPECT_EQ(p->internalOversampling(), factor);
                const int32_t f = std::clamp(factor, 1, 4);
                // Only 4 selects the soft-limit entry. The other values, including 5 and -1, run
                // the plain one.
                const bool s = nonlinearity == 4;
                engine::ProcessCallback expected;
                // L has to be a compile-time constant for entry<>, so the layout goes in as a
                // template argument. The lambda has no parameter to deduce it from, hence the
                // explicit operator() calls below.
                auto pick = [&]<int32_t L>() {
                    switch (f) {
                    case 1: expected = s ? entry<L, 1, true>(*p) : entry<L, 1, false>(*p); break;
                    case 2: expected = s ? entry<L, 2, true>(*p) : entry<L, 2, false>(*p); break;
                    case 3: expected = s ? entry<L, 3, true>(*p) : entry<L, 3, false>(*p); break;
                    default: expected = s ? entry<L, 4, true>(*p) : entry<L, 4, false>(*p); break;
                    }
                };
                if (l.layout == 8)
                    pick.template operator()<8>();
                else if (l.layout == 4)
                    pick.template operator()<4>();
                else if (l.layout == 2)
                    pick.template operator()<2>();
                else
                    pick.template operator()<1>();
                EXPECT_TRUE(p->processCallback() == expected)
                    << l.channels << " channels, factor " << factor << ", nonlinearity " << nonlinearity;
            }
        }
    }
}

// A parent that counts the callback changes it is told of.
class CountingParent final : public engine::Processable {
public:
    engine::Outport* getOutport(uint32_t) noexcept VANTOR_NONBLOCKING override { return nullptr; }
    void connectInport(uint32_t, engine::Outport*) noexcept VANTOR_NONBLOCKING override {}
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    // The processor calls this only when its entry has really changed, which lets the test tell a
    // switch of entry from a mere field update.
    void childCallbackChanged(engine::Processable*) noexcept VANTOR_NONBLOCKING override { ++changes; }
    int changes = 0;
};

TEST(SvfFilterProcessor, MessagesSetTheirFieldsAndOnlyZeroAndOneRefresh)
{
    AtomBench bench(32);
    auto p = filterPorts(1).make<SvfFilterAtomProcessor>();
    CountingParent parent;
    // The parent is set after construction, so the count covers the messages alone. It is declared
    // after p and destroyed first, so p has to let go of it with setParent(nullptr) at the end.
    p->setParent(&parent);
    p->handleMessage(SvfFilterAtom::kClipGainMessage, Arguments::makeFloat(0.015848932f).get());
    EXPECT_EQ(p->clipGain(), 0.015848932f);
    EXPECT_EQ(p->reciprocalClipGain(), 1.0f / 0.015848932f);
    p->handleMessage(SvfFilterAtom::kResonanceModeMessage, Arguments::makeInt(1).get());
    EXPECT_EQ(p->resonanceMode(), 1);
    EXPECT_EQ(parent.changes, 0) << "messages 2 and 3 are read per block";
    // Leaving the default soft limit switches from entry<1, 1, true> to entry<1, 1, false>.
    p->handleMessage(SvfFilterAtom::kNonlinearityMessage, Arguments::makeInt(0).get());
    EXPECT_EQ(parent.changes, 1);
    p->handleMessage(SvfFilterAtom::kInternalOversamplingMessage, Arguments::makeInt(2).get());
    EXPECT_EQ(parent.changes, 2);
    p->handleMessage(SvfFilterAtom::kInternalOversamplingMessage, Arguments::makeInt(2).get());
    EXPECT_EQ(parent.changes, 2) << "the same entry: the parent is not told";
    EXPECT_TRUE(p->processCallback() == (entry<1, 2, false>(*p)));

    // Unknown ids and packs without a value change nothing.
    p->handleMessage(4, Arguments::makeInt(3).get());
    p->handleMessage(-1, Arguments::makeInt(3).get());
    // Neither a null pack nor an empty one may be read as a value; the four checks below compare
    // the fields with what the last valid messages set.
    p->handleMessage(SvfFilterAtom::kInternalOversamplingMessage, nullptr);
    Arguments empty;
    p->handleMessage(SvfFilterAtom::kClipGainMessage, &empty);
    EXPECT_EQ(p->internalOversampling(), 2);
    EXPECT_EQ(p->clipGain(), 0.015848932f);
    EXPECT_EQ(p->nonlinearity(), 0);
    EXPECT_EQ(p->resonanceMode(), 1);
    p->setParent(nullptr);
}

// The state survives a new factor and entry; activation zeroes all of it.
TEST(SvfFilterProcessor, AFactorChangeKeepsTheStateAndActivationZeroesIt)
{
    AtomBench bench(32);
    auto p = filterPorts(4).make<SvfFilterAtomProcessor>();
    AudioOutport& in = bench.audio(4);
    bench.connect(*p, 0, in);
    // No slot is zero, not even the first, so the zeroing at the end is visible in each of them.
    for (uint32_t i = 0; i < SvfFilterAtomProcessor::kStateFloats; ++i)
        p->state()[i] = 0.5f + static_cast<float>(i);
    ASSERT_TRUE(p->processCallback() == (entry<4, 1, true>(*p)));
    // No type event is connected, so the block passes through without touching the state, and the
    // pattern has to survive both runs as well as the switch of entry between them.
    ASSERT_TRUE(bench.run(*p));
    p->handleMessage(SvfFilterAtom::kInternalOversamplingMessage, Arguments::makeInt(2).get());
    EXPECT_TRUE(p->processCallback() == (entry<4, 2, true>(*p))) << "the next block runs the 2x entry";
    ASSERT_TRUE(bench.run(*p));
    for (uint32_t i = 0; i < SvfFilterAtomProcessor::kStateFloats; ++i)
        EXPECT_EQ(p->state()[i], 0.5f + static_cast<float>(i)) << i;
    // The state is cleared by an activation, not by a message, so this pair of calls is what takes
    // it from the kept pattern to zeros.
    p->deactivate();
    p->activate();
    EXPECT_TRUE(p->isActive());
    for (uint32_t i = 0; i < SvfFilterAtomProcessor::kStateFloats; ++i)
        EXPECT_EQ(p->state()[i], 0.0f) << i;
}

// Without a type event every entry passes its input through: per-sample stays
// per-sample, constant stays constant, a narrower input fills its own
// channels and zeroes the rest, an unconnected one gives silence.
TEST(SvfFilterProcessor, EntriesPassTheInputThrough)
{
    AtomBench bench(48);
    auto p = filterPorts(2).make<SvfFilterAtomProcessor>();
    AudioOutport& stereo = bench.audio(2);
    AudioOutport& mono = bench.audio(1);
    // Multiples of 0.25 of this size are exact in float, so the output can be compared for
    // equality, and the fraction tells the channels apart.
    setFrames(stereo, 48, [](int32_t i, uint32_t c) { return static_cast<float>(i) + 0.25f * c; });
    setFrames(mono, 48, [](int32_t i, uint32_t) { return -static_cast<float>(i); });
    // The reference is taken once and read after each run, which relies on the processor keeping
    // the same output buffer throughout.
    const AudioBuffer& out = *resolve(p->getOutport(0));

    ASSERT_TRUE(bench.run(*p));
    EXPECT_TRUE(out.isConstant());
    EXPECT_EQ(sampleAt(out, 0, 0), 0.0f);

    bench.connect(*p, 0, stereo);
    ASSERT_TRUE(bench.run(*p, 40));
    EXPECT_EQ(out.mode, 2);
    for (int32_t i = 0; i < 40; ++i)
        for (uint32_t c = 0; c < 2; ++c)
            ASSERT_EQ(sampleAt(out, i, c), static_cast<float>(i) + 0.25f * c) << i;

    setConstant(stereo, {3.0f, -3.0f});
    ASSERT_TRUE(bench.run(*p));
    EXPECT_TRUE(out.isConstant());
    EXPECT_EQ(sampleAt(out, 0, 0), 3.0f);
    EXPECT_EQ(sampleAt(out, 0, 1), -3.0f);

    bench.connect(*p, 0, mono);
    ASSERT_TRUE(bench.run(*p));
    EXPECT_EQ(out.mode, 2);
    // The output stays stereo: channel 0 gets the mono input, and channel 1 is written with zeros
    // rather than keeping the -3 of the run before.
    for (int32_t i = 0; i < 48; ++i) {
        ASSERT_EQ(sampleAt(out, i, 0), -static_cast<float>(i)) << i;
        ASSERT_EQ(sampleAt(out, i, 1), 0.0f) << i;
    }

    // A block longer than the output holds writes what it holds.
    auto four = filterPorts(4).make<SvfFilterAtomProcessor>();
    AudioOutport& wide = bench.audio(4, 96);
    setFrames(wide, 96, [](int32_t i, uint32_t c) { return static_cast<float>(i * 4 + c); });
    bench.connect(*four, 0, wide);
    // The capacity is read from the port instead of assumed. For 48 frames the last sample is 47 *
    // 4 + 3 = 191.
    const int32_t capacity = resolve(four->getOutport(0))->frameCapacity;
    engine::BlockTimeInfo& time = bench.time().frames(96).build();
    // The entry is called directly with a block of 96 frames. It must stop at the output's
    // capacity, and the last frame that fits has to be complete up to channel 3.
    four->process<4, 1, false>(&time);
    EXPECT_EQ(sampleAt(*resolve(four->getOutport(0)), capacity - 1, 3), static_cast<float>((capacity - 1) * 4 + 3));
}

// The controls a kernel prepares from: the connected blocks, a constant
// zero for an unconnected control, the node's sample period and the
// message-set fields.
TEST(SvfFilterProcessor, ControlsForTheCoefficientPreparation)
{
    // The rate is given explicitly so that the check on the period below shows it following the
    // bench's rate.
    AtomBench bench(32, 44100.0);
    auto p = filterPorts(1).make<SvfFilterAtomProcessor>();
    AudioOutport& cutoff = bench.audio(1);
    // Only the cutoff is connected; gain and resonance are left open to show what stands in for
    // them.
    bench.connect(*p, 2, cutoff);
    p->handleMessage(SvfFilterAtom::kClipGainMessage, Arguments::makeFloat(4.0f).get());
    p->handleMessage(SvfFilterAtom::kResonanceModeMessage, Arguments::makeInt(1).get());
    const engine::BlockTimeInfo& time = bench.time().build();
    const ca::svf::Controls c = p->controls(time);
    // The pointer itself is compared: the control block is handed on without a copy.
    EXPECT_EQ(c.cutoff, cutoff.buffer());
    // Unconnected controls arrive as a block and not as null, so the preparation has samples to
    // read for each of its three controls.
    ASSERT_NE(c.gain, nullptr);
    ASSERT_NE(c.resonance, nullptr);
    EXPECT_TRUE(c.gain->isConstant());
    EXPECT_EQ(c.gain->samples()[0], 0.0f);
    EXPECT_EQ(c.period, 1.0 / 44100.0);
    EXPECT_EQ(c.resonanceMode, 1);
    EXPECT_EQ(c.reciprocalClipGain, 0.25f);
}

} // namespace
