// The resamplers', channel converters' and outport converters' block paths
// neither allocate, free, lock nor block once they are built.
#include "engine/processors/ChannelConverterProcessor.h"
#include "engine/processors/EventResamplerProcessor.h"
#include "engine/processors/OutportConverter.h"
#include "engine/processors/ResamplingProcessors.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace processor_harness;

// Builds an X whose input and output share one type code, wires it to source and moves it into
// all. The vector keeps the processor alive after this call, so the measured loop can run it
// later.
template <typename X>
void buildFor(Harness& h, std::vector<std::unique_ptr<Processor>>& all, AudioOutport& source, uint32_t code)
{
    auto p = h.build<X>({code}, {code});
    h.connect(*p, 0, source);
    all.push_back(std::move(p));
}

TEST(Realtime, ResamplingBlocksAreRealtimeSafe)
{
    Harness h;
    std::vector<std::unique_ptr<Processor>> all;
    std::vector<AudioOutport*> sources;
    // Codes 0 to 3 stand for 1 << code channels, so the sources are 1, 2, 4 and 8 channels wide.
    for (uint32_t code : {0u, 1u, 2u, 3u}) {
        AudioOutport& source = h.audio(1u << code);
        setFrames(source, 256, [](int32_t i, uint32_t c) { return std::sin(0.1f * static_cast<float>(i + c)); });
        sources.push_back(&source);
        buildFor<UpsamplingProcessor>(h, all, source, code);
        buildFor<DownsamplingProcessor>(h, all, source, code);
        buildFor<PolyphaseUpsamplingProcessor>(h, all, source, code);
        buildFor<PolyphaseDownsamplingProcessor>(h, all, source, code);
        // Target code 4 is the double-precision format, so every source width is also converted to
        // doubles.
        for (uint32_t to : {0u, 1u, 2u, 3u, 4u}) {
            auto converter = h.build<ChannelConverterProcessor>({code}, {to});
            h.connect(*converter, 0, source);
            all.push_back(std::move(converter));
        }
    }
    EventOutport& notes = h.events(12);
    auto events = h.build<EventResamplerProcessor>({12}, {12});
    h.connect(*events, 0, notes);
    events->setShiftDifference(-1);
    all.push_back(std::move(events));

    BlockTimeInfo doubled;
    BlockTimeInfo quadrupled;
    h.time().makeOversampledCopy(doubled, 1);
    h.time().makeOversampledCopy(quadrupled, 2);
    std::vector<std::unique_ptr<OutportConverter>> converters;
    converters.push_back(OutportConverter::create(sources[1], 2, 0, 1, 0, VoiceInfo{}, true));
    converters.push_back(OutportConverter::create(sources[0], 0, 2, 0, 1, VoiceInfo{}, true));
    converters.push_back(OutportConverter::create(sources[1], 0, 0, 1, 3, VoiceInfo{}, false));
    converters.push_back(OutportConverter::create(&notes, 1, 0, 12, 12, VoiceInfo{}, false));
    // The callbacks are chosen here, before the realtime scope opens; the loop below then just
    // invokes what processCallback() returns.
    for (auto& c : converters)
        c->refreshProcessCallback();

    auto* noteBuffer = static_cast<EventBuffer<NoteEvent>*>(notes.buffer());
    {
        // The scope covers the whole loop, so beginBlock(), the event pushes and
        // setConstantFrame() must be free of allocation and locks too, not just the processors.
        realtime_kit::RealtimeScope scope("the resamplers' block path");
        for (int block = 0; block < 20; ++block) {
            h.beginBlock();
            noteBuffer->clear();
            // Notes lie 6.3 frames apart, the last at 39 x 6.3 = 245.7, so they fall at fractional
            // positions and still inside the 256 frames.
            for (int32_t i = 0; i < 40; ++i)
                pushNote(notes, at(i * 6.3), i);
            // No frames are written again inside the loop, so blocks 0 to 9 take the paths for
            // varying samples and blocks 10 to 19 those for constant buffers.
            if (block == 10)
                for (AudioOutport* source : sources) {
                    // Eight values are enough for the widest source, code 3.
                    static constexpr float kHalf[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
                    AudioBuffer::setConstantFrame(*source->buffer(), kHalf);
                }
            for (auto& p : all)
                h.run(*p);
            for (auto& c : converters)
                ProcessCallback::invoke(c->processCallback(), &h.time());
        }
    }
}

} // namespace
