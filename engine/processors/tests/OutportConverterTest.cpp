// The outport converters: which processors they chain, at which shifts, and
// how they run.
#include "engine/processors/OutportConverter.h"

#include "engine/processors/ChannelConverterProcessor.h"
#include "engine/processors/EventResamplerProcessor.h"
#include "engine/processors/ResamplingProcessors.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace processor_harness;

// Builds converters between two ports and checks the chain of processors inside, the refusals, and
// the samples or event times that come out. A chain is flattened into a list of type and shift, so
// a whole build compares as one value and prints readably on failure. The tests that look at or
// run a process callback refresh it after building the converter and before using it. Audio at a
// raised shift also needs an oversampled time record, made before the run.
struct Step {
    std::string type;
    // Each step of the shift doubles the rate: a block of 8 frames at shift 0 has 16 at shift 1.
    int32_t shift;
    friend bool operator==(const Step&, const Step&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Step& s) { return out << s.type << "@" << s.shift; }
};

// Compares exact dynamic types, so a class derived from one of these is not taken for its base.
std::string kindOf(const Processor& p)
{
    if (typeid(p) == typeid(DownsamplingProcessor))
        return "down";
    if (typeid(p) == typeid(UpsamplingProcessor))
        return "up";
    if (typeid(p) == typeid(PolyphaseDownsamplingProcessor))
        return "polyphase down";
    if (typeid(p) == typeid(PolyphaseUpsamplingProcessor))
        return "polyphase up";
    if (typeid(p) == typeid(ChannelConverterProcessor))
        return "channels";
    // An unlisted processor shows up under the name its compiler gives it, so the comparison fails
    // with a hint of what was built.
    return typeid(p).name();
}

std::vector<Step> chainOf(const OutportConverter& converter)
{
    // A cast to a reference throws on a converter of another kind, so this is for audio converters
    // alone.
    const auto& audio = dynamic_cast<const AudioOutportConverter&>(converter);
    std::vector<Step> steps;
    // Processors and shifts are parallel lists: entry i of one belongs to entry i of the other.
    for (size_t i = 0; i < audio.processors().size(); ++i)
        steps.push_back({kindOf(*audio.processors()[i]), audio.shifts()[i]});
    return steps;
}

TEST(OutportConverter, BuildsTheChainRatesDownThenChannelsThenRatesUp)
{
    Harness h;
    AudioOutport& stereo = h.audio(2);
    AudioOutport& mono = h.audio(1);
    // The arguments after the port are source shift, target shift, source code, target code, voice
    // info and the polyphase choice. A rate step is listed at the higher of its two shifts: going
    // from 2 to 0 gives down at 2, then down at 1.
    auto converter = OutportConverter::create(&stereo, 2, 0, 1, 0, VoiceInfo{}, false);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(chainOf(*converter), (std::vector<Step>{{"down", 2}, {"down", 1}, {"channels", 0}}));
    const auto& audio = dynamic_cast<const AudioOutportConverter&>(*converter);
    EXPECT_EQ(static_cast<const ChannelConverterProcessor&>(*audio.processors()[2]).inputChannels(), 2);
    EXPECT_EQ(resolve(converter->getOutport(0))->channels, 1u);
    EXPECT_EQ(converter->getOutport(1), nullptr);

    // This assignment destroys the converter that the audio reference above looks into, so that
    // reference must not be used from here on. The channel step again runs at the lower rate, this
    // time before going up.
    converter = OutportConverter::create(&mono, 0, 1, 0, 1, VoiceInfo{}, false);
    EXPECT_EQ(chainOf(*converter), (std::vector<Step>{{"channels", 0}, {"up", 1}}));

    // Equal codes need no channel step, so the chain holds rate steps alone.
    converter = OutportConverter::create(&mono, 1, 3, 0, 0, VoiceInfo{}, true);
    EXPECT_EQ(chainOf(*converter), (std::vector<Step>{{"polyphase up", 2}, {"polyphase up", 3}}));
    converter = OutportConverter::create(&mono, 1, 0, 0, 0, VoiceInfo{}, true);
    EXPECT_EQ(chainOf(*converter), (std::vector<Step>{{"polyphase down", 1}}));

    // Shifts beyond x16 are held to 4: no time record exists for them.
    converter = OutportConverter::create(&mono, 7, -1, 0, 0, VoiceInfo{}, false);
    EXPECT_EQ(chainOf(*converter), (std::vector<Step>{{"down", 4}, {"down", 3}, {"down", 2}, {"down", 1}}));
}

TEST(OutportConverter, ChoosesByTheTwoCodes)
{
    struct Case {
        uint32_t outCode, inCode;
        OutportConversion expected;
    };
    const Case cases[] = {
        {1, 30, OutportConversion::None},       {12, 30, OutportConversion::None},
        {1, 0, OutportConversion::Audio},       {7, 0, OutportConversion::Audio},
        {12, 0x8005, OutportConversion::Event}, {25, 24, OutportConversion::Event},
        {2, 12, OutportConversion::Refused},    {12, 2, OutportConversion::Refused},
        {29, 0, OutportConversion::Refused},    {0, 29, OutportConversion::Refused},
    };
    for (const Case& k : cases)
        EXPECT_EQ(OutportConverter::conversionFor(k.outCode, k.inCode), k.expected) << k.outCode << " -> " << k.inCode;

    Harness h;
    AudioOutport& mono = h.audio(1);
    EventOutport& notes = h.events(12);
    // A pair that needs no conversion also gives null, as a refused pair does. Callers that must
    // tell them apart have to ask conversionFor.
    EXPECT_EQ(OutportConverter::create(&mono, 0, 0, 0, 30, VoiceInfo{}, false), nullptr);
    auto events = OutportConverter::create(&notes, 0, 1, 12, 0x8005, VoiceInfo{}, false);
    ASSERT_NE(dynamic_cast<EventOutportConverter*>(events.get()), nullptr);
    // The difference is target minus source, 1 - 0.
    EXPECT_EQ(static_cast<EventOutportConverter&>(*events).resampler().shiftDifference(), 1);
}

TEST(OutportConverter, AnAudioPortJoinedWithAnEventPortIsReportedAndConnectsNothing)
{
    Harness h;
    AudioOutport& stereo = h.audio(4);
    testing::internal::CaptureStderr();
    auto converter = OutportConverter::create(&stereo, 0, 0, 2, 12, VoiceInfo{}, false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(converter, nullptr);
    EXPECT_NE(log.find("cant make a audio<->event connection"), std::string::npos) << log;
    // Exactly one line is logged, so the refusal is not reported a second time further up.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(OutportConverter, DoublePrecisionAudioIsConvertedButNotResampled)
{
    Harness h;
    Audio64Outport wide(256, 2);
    auto converter = OutportConverter::create(&wide, 0, 0, 5, 1, VoiceInfo{}, false);
    ASSERT_NE(converter, nullptr);
    // With equal shifts the channel step is the whole chain.
    EXPECT_EQ(chainOf(*converter), (std::vector<Step>{{"channels", 0}}));

    testing::internal::CaptureStderr();
    EXPECT_EQ(OutportConverter::create(&wide, 1, 0, 5, 1, VoiceInfo{}, false), nullptr);
    // Here the double-precision code is on the target side, and the shift difference is refused
    // there too.
    EXPECT_EQ(OutportConverter::create(&wide, 0, 1, 1, 5, VoiceInfo{}, false), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cant resample double-precision audio"), std::string::npos);
}

TEST(OutportConverter, ASingleProcessorAtShiftZeroAddsNoCallOfItsOwn)
{
    Harness h;
    AudioOutport& stereo = h.audio(2);
    auto converter = OutportConverter::create(&stereo, 0, 0, 1, 0, VoiceInfo{}, false);
    // The callback is compared after a refresh, which is what settles whether the converter
    // forwards to its processor or runs the chain itself.
    converter->refreshProcessCallback();
    const auto& audio = dynamic_cast<const AudioOutportConverter&>(*converter);
    EXPECT_EQ(converter->processCallback(), audio.processors()[0]->processCallback());

    auto twoSteps = OutportConverter::create(&stereo, 1, 0, 1, 0, VoiceInfo{}, false);
    twoSteps->refreshProcessCallback();
    // A chain with a step at shift 1 must pick a time record for each step, so the converter stays
    // the object that is called.
    EXPECT_EQ(twoSteps->processCallback().object(), twoSteps.get());

    EventOutport& notes = h.events(12);
    // The event converter hands out its resampler's callback even though the shifts differ.
    auto events = OutportConverter::create(&notes, 1, 0, 12, 12, VoiceInfo{}, false);
    events->refreshProcessCallback();
    EXPECT_EQ(events->processCallback(), static_cast<EventOutportConverter&>(*events).resampler().processCallback());
}

// Stereo at shift 1 into mono at shift 0: each processor runs with the time
// record of its own shift.
TEST(OutportConverter, RunsEachProcessorWithTheTimeRecordOfItsShift)
{
    Harness h(8);
    AudioOutport source(16, 2);
    // Left is the ramp 0 to 15 and right is a constant 1. Halving averages pairs, (0 + 1) / 2 =
    // 0.5, and mono takes the left channel: a mix of both would start at 0.75.
    setFrames(source, 16, [](int32_t i, uint32_t c) { return c == 0 ? static_cast<float>(i) : 1.0f; });
    auto converter = OutportConverter::create(&source, 1, 0, 1, 0, VoiceInfo{}, false);
    converter->refreshProcessCallback();
    BlockTimeInfo& time = h.time();
    BlockTimeInfo doubled;
    // This also enters the copy in the list of the base record, at index shift - 1, so doubled
    // must live as long as the runs that use it.
    time.makeOversampledCopy(doubled, 1);
    ASSERT_EQ(doubled.frames, 16);
    ASSERT_TRUE(ProcessCallback::invoke(converter->processCallback(), &time));
    const AudioBuffer& out = *resolve(converter->getOutport(0));
    EXPECT_EQ(channel(out, 0, 8), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f}));

    // Without the oversampled copy the down-sampler sits the block out.
    setFrames(source, 16, [](int32_t, uint32_t) { return 3.0f; });
    time.oversampledCopies[0] = nullptr;
    ProcessCallback::invoke(converter->processCallback(), &time);
    // The output still holds the first run's 0.5, where a processed block would give 3.0.
    EXPECT_EQ(sampleAt(*resolve(converter->getOutport(0)), 0, 0), 0.5f);
}

TEST(OutportConverter, EventConverterScalesTimesOfTheSource)
{
    Harness h;
    EventOutport& notes = h.events(12);
    auto converter = OutportConverter::create(&notes, 0, 2, 12, 12, VoiceInfo{}, false);
    converter->refreshProcessCallback();
    // 0x100 is frame 1. Going up two shifts multiplies times by four, so it comes out at 0x400.
    pushNote(notes, 0x100, 60);
    ASSERT_TRUE(ProcessCallback::invoke(converter->processCallback(), &h.time()));
    EXPECT_EQ(times(converter->getOutport(0)), (std::vector<int32_t>{0x400}));
}

} // namespace
