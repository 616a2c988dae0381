// Two-input arithmetic and the port grids of the polyphonic bases.
#include "engine/processors/ArithmeticProcessors.h"
#include "engine/processors/PolyphonicProcessors.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "gtest/gtest.h"

#include <set>
#include <stdexcept>

namespace {

using namespace processor_harness;

// Reads the grid the bases build.
class Reducer final : public PolyphonicReducerProcessor {
public:
    using PolyphonicReducerProcessor::PolyphonicReducerProcessor;
    // Reads the flat list behind the grid, so the tests can check where a type and voice land.
    // at() throws on an index past the end.
    Inport* inportAt(size_t i) { return mInports.at(i).get(); }
    size_t inports() const { return mInports.size(); }
};

// The same window on the outports of an expander.
class Expander final : public PolyphonicExpanderProcessor {
public:
    using PolyphonicExpanderProcessor::PolyphonicExpanderProcessor;
    Outport* outportAt(size_t i) { return mOutports.at(i).get(); }
    size_t outports() const { return mOutports.size(); }
};

// Has no creator, as these tests construct their processors directly and not through
// Harness::build.
ProcessorDescription codes(std::initializer_list<uint32_t> in, std::initializer_list<uint32_t> out, int32_t shift = 0)
{
    return describeProcessor(nullptr, in, out, shift);
}

TEST(PolyphonicReducer, InportsAreOrderedByTypeThenVoice)
{
    // Not used by name, but it sets the block size from which the ports size their buffers, so it
    // comes before the processor.
    Harness h;
    Reducer reducer(codes({1, 12}, {1}), 4);
    // Two codes times four voices. The flat index is type * voices + voice: type 1, voice 3 is 1 *
    // 4 + 3 = 7, and type 0, voice 2 is 2.
    ASSERT_EQ(reducer.inports(), 8u);
    EXPECT_EQ(reducer.getInportCount(), 2u) << "the codes, not the inports";
    EXPECT_EQ(reducer.getVoiceCount(), 4u);
    EXPECT_EQ(reducer.getVoiceInport(1, 3), reducer.inportAt(7));
    EXPECT_EQ(reducer.getVoiceInport(0, 2), reducer.inportAt(2));
    EXPECT_NE(dynamic_cast<AudioInport*>(reducer.getVoiceInport(0, 3)), nullptr);
    EXPECT_NE(dynamic_cast<EventInport*>(reducer.getVoiceInport(1, 0)), nullptr);
    // A type or voice past the end gives null, so callers can probe the grid without knowing its
    // size.
    EXPECT_EQ(reducer.getVoiceInport(2, 0), nullptr);
    EXPECT_EQ(reducer.getVoiceInport(0, 4), nullptr);
    EXPECT_EQ(reducer.getOutportCount(), 1u);
    EXPECT_NE(reducer.getOutport(0), nullptr);
    EXPECT_EQ(reducer.getOutport(1), nullptr);
    EXPECT_TRUE(reducer.isVoiceReducer());
    EXPECT_FALSE(reducer.isVoiceExpander());
}

// Even index 0, which has inports behind it, ends the process: a reducer's inports need a voice as
// well. EXPECT_DEATH runs the call in a child process and matches the text on its stderr, so the
// test program itself goes on.
TEST(PolyphonicReducerDeathTest, GetInportEndsTheProcess)
{
    Harness h;
    Reducer reducer(codes({1}, {1}), 2);
    EXPECT_DEATH(reducer.getInport(0), "Illegal state: can only use polyphonic outports on this processor");
}

TEST(PolyphonicExpander, OutportsAreOrderedByTypeThenVoice)
{
    Harness h;
    Expander expander(codes({12}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 25}), 16);
    // 11 codes times 16 voices are 176. Type 9, voice 0 sits at 9 * 16 = 144 and type 10, voice 15
    // at 10 * 16 + 15 = 175, the last one.
    ASSERT_EQ(expander.outports(), 176u);
    EXPECT_EQ(expander.getOutportCount(), 11u);
    // Without a voice, getOutport means voice 0 of that type; a reducer's getInport has no such
    // fallback.
    EXPECT_EQ(expander.getOutport(9), expander.getVoiceOutport(9, 0));
    EXPECT_EQ(expander.getVoiceOutport(9, 0), expander.outportAt(144));
    EXPECT_EQ(expander.getVoiceOutport(10, 15), expander.outportAt(175));
    EXPECT_EQ(expander.getOutport(11), nullptr);
    EXPECT_EQ(expander.getVoiceOutport(0, 16), nullptr);
    // Duplicate pointers would collapse in the set, so a size of 176 proves that no two cells of
    // the grid share a port.
    std::set<Outport*> distinct;
    for (size_t i = 0; i < expander.outports(); ++i)
        distinct.insert(expander.outportAt(i));
    EXPECT_EQ(distinct.size(), 176u);
    EXPECT_EQ(expander.getInportCount(), 1u);
    EXPECT_NE(dynamic_cast<EventInport*>(expander.getInport(0)), nullptr);
    EXPECT_EQ(expander.getInport(1), nullptr);
    EXPECT_TRUE(expander.isVoiceExpander());
}

TEST(PolyphonicExpander, AudioOutportsHaveTheOversampledBlock)
{
    Harness h(256);
    // The shift of 2 doubles the block twice: 256 << 2 = 1024 frames. The harness itself stays at
    // 256.
    Expander expander(codes({12}, {1}, 2), 3);
    for (uint32_t voice = 0; voice < 3; ++voice) {
        const auto* port = static_cast<AudioOutport*>(expander.getVoiceOutport(0, voice));
        ASSERT_NE(port->buffer(), nullptr);
        EXPECT_EQ(port->buffer()->frameCapacity, 1024) << voice;
        EXPECT_EQ(port->buffer()->channels, 2u) << voice;
    }
}

TEST(AdditionProcessor, AddsConstantsToAConstant)
{
    Harness h;
    auto add = h.build<AdditionProcessor22>({1, 1}, {1});
    AudioOutport& a = h.audio(2);
    AudioOutport& b = h.audio(2);
    setConstant(a, {0.5f, 0.5f});
    setConstant(b, {0.25f, -0.25f});
    h.connect(*add, 0, a);
    h.connect(*add, 1, b);
    ASSERT_TRUE(h.run(*add));
    const AudioBuffer& out = *resolve(add->getOutport(0));
    // Two constant inputs have to give a constant output and not a block of 256 equal frames. The
    // values are exact in binary, so plain equality holds.
    EXPECT_TRUE(out.isConstant());
    EXPECT_EQ(sampleAt(out, 0, 0), 0.75f);
    EXPECT_EQ(sampleAt(out, 0, 1), 0.25f);
}

TEST(AdditionProcessor, AddsPerSampleAndReadsAnUnconnectedInputAsSilence)
{
    Harness h;
    auto add = h.build<AdditionProcessor22>({1, 1}, {1});
    AudioOutport& a = h.audio(2);
    // The channels differ by 0.5, so swapped or merged channels would show up. Inport 1 stays
    // unconnected and has to add nothing.
    setFrames(a, 256, [](int32_t i, uint32_t c) { return static_cast<float>(i) + (c == 0 ? 0.0f : 0.5f); });
    h.connect(*add, 0, a);
    ASSERT_TRUE(h.run(*add));
    const AudioBuffer& out = *resolve(add->getOutport(0));
    for (int32_t i : {0, 1, 100, 255}) {
        EXPECT_EQ(sampleAt(out, i, 0), static_cast<float>(i)) << i;
        EXPECT_EQ(sampleAt(out, i, 1), static_cast<float>(i) + 0.5f) << i;
    }
}

TEST(MultiplicationProcessor, ScalesStereoByAMonoGain)
{
    Harness h;
    // Code 1 is the stereo input and code 0 the mono one.
    auto mul = h.build<MultiplicationProcessor21>({1, 0}, {1});
    AudioOutport& signal = h.audio(2);
    AudioOutport& gain = h.audio(1);
    setConstant(signal, {1.0f, -2.0f});
    // A constant signal meets a gain that changes by the sample, so the output has to be per
    // sample: at frame 64 the gain is 0.25, giving 0.25 and -0.5.
    setFrames(gain, 256, [](int32_t i, uint32_t) { return static_cast<float>(i) / 256.0f; });
    h.connect(*mul, 0, signal);
    h.connect(*mul, 1, gain);
    ASSERT_TRUE(h.run(*mul));
    const AudioBuffer& out = *resolve(mul->getOutport(0));
    for (int32_t i : {0, 64, 255}) {
        EXPECT_FLOAT_EQ(sampleAt(out, i, 0), static_cast<float>(i) / 256.0f) << i;
        EXPECT_FLOAT_EQ(sampleAt(out, i, 1), -2.0f * static_cast<float>(i) / 256.0f) << i;
    }
}

TEST(MultiplicationProcessor, ASilentConstantStaysASilentConstant)
{
    Harness h;
    auto mul = h.build<MultiplicationProcessor21>({1, 0}, {1});
    AudioOutport& gain = h.audio(1);
    setFrames(gain, 256, [](int32_t i, uint32_t) { return static_cast<float>(i); });
    h.connect(*mul, 1, gain); // the signal unconnected: silence
    ASSERT_TRUE(h.run(*mul));
    // The gain rises to 255, yet the result has to stay marked as a silent constant; written zeros
    // would lose that mark for the processors after it.
    EXPECT_TRUE(isSilentConstant(*resolve(mul->getOutport(0))));
}

TEST(ArithmeticProcessors, RefuseAnOutportThatIsNotStereo)
{
    Harness h;
    // The inport codes are the ones the tests above build with, so the outport code alone causes
    // the throw.
    EXPECT_THROW(h.build<AdditionProcessor22>({1, 1}, {0}), std::invalid_argument);
    EXPECT_THROW(h.build<MultiplicationProcessor21>({1, 0}, {2}), std::invalid_argument);
}

} // namespace
