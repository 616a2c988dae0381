/*
 * Stands in for the engine around a processor, so that a test can feed it and read it block by
 * block. The constructor sets the block size and sample rate that processors read, so a harness
 * has to exist before they are built. Sources come from audio and events, connect joins them to
 * inports, and run invokes the cached callback with the shared mTime. Running leaves the event
 * sources as they are: for a new block the test calls beginBlock or clears the buffer itself.
 */
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"

#include "gtest/gtest.h"

namespace processor_harness {

namespace {

// Null for a missing or invalid port, which the readers below show as an empty list. The cast is
// unchecked, so the port has to carry events.
const EventBufferBase* resolveEvents(const Outport* port)
{
    return port != nullptr && port->isValid() ? static_cast<const EventBufferBase*>(port->resolveBuffer()) : nullptr;
}

} // namespace

Harness::Harness(int32_t blockSize, double sampleRate) : mBlockSize(blockSize)
{
    setCurrentEngineBlockSize(blockSize);
    setCurrentEngineSampleRate(sampleRate);
    // The engine's initialisation makes the silent ports; a harness has no
    // engine, so it makes them (once per process).
    (void)AudioOutport::createSilentPorts();
    (void)EventOutport::emptyPort();
    EventStorageReserve::shared().refill();
    mTime.frames = blockSize;
    mTime.sampleRate = sampleRate;
    mTime.sampleRateReciprocal = 1.0 / sampleRate;
    mTime.framesReciprocal = 1.0f / static_cast<float>(blockSize);
}

Harness::~Harness()
{
    // These values live outside the object, so a second live harness would lose its settings here.
    // The ports in mAudio and mEvents are destroyed after this body.
    setCurrentEngineBlockSize(0);
    setCurrentEngineSampleRate(0.0);
}

AudioOutport& Harness::audio(uint32_t channels)
{
    // The vector holds pointers, so references handed out earlier stay valid when it grows.
    mAudio.push_back(std::make_unique<AudioOutport>(static_cast<uint32_t>(mBlockSize), channels));
    return *mAudio.back();
}

EventOutport& Harness::events(uint32_t code)
{
    // Codes in this range, such as 24 and 25 in the tests, get a parameter outport; others, such
    // as 12 for notes, a plain one.
    if (code >= 24 && code <= 28)
        mEvents.push_back(std::make_unique<DiscreteParameterOutport>(code, kEventOutportCapacity));
    else
        mEvents.push_back(std::make_unique<EventOutport>(code, kEventOutportCapacity));
    return *mEvents.back();
}

void Harness::connect(Processor& processor, uint32_t inport, Outport* source)
{
    processor.connectInport(inport, source);
    // run uses the cached callback, which has to be recomputed for the new connection.
    processor.refreshProcessCallback();
}

bool Harness::run(Processor& processor, int32_t frames)
{
    ++mTime.blockCounter;
    mTime.frames = frames > 0 ? frames : mBlockSize;
    return ProcessCallback::invoke(processor.processCallback(), &mTime);
}

void Harness::beginBlock()
{
    for (auto& port : mEvents)
        port->keepLastEventOnly();
}

void setConstant(AudioOutport& port, std::initializer_list<float> frame)
{
    // A failed ASSERT leaves just this helper, not the calling test.
    ASSERT_EQ(frame.size(), port.buffer()->channels);
    AudioBuffer::setConstantFrame(*port.buffer(), frame.begin());
}

void setFrames(AudioOutport& port, int32_t frames, const std::function<float(int32_t, uint32_t)>& sample)
{
    AudioBuffer& buffer = *port.buffer();
    ASSERT_LE(frames, buffer.frameCapacity);
    // Marks the block as per sample; the samples are interleaved, so stereo frame 3, channel 1 is
    // at 3 * 2 + 1 = 7.
    buffer.mode = static_cast<int32_t>(buffer.channels);
    for (int32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < buffer.channels; ++c)
            buffer.samples()[static_cast<size_t>(i) * buffer.channels + c] = sample(i, c);
}

const AudioBuffer* resolve(const Outport* port)
{
    return port != nullptr ? static_cast<const AudioBuffer*>(port->resolveBuffer()) : nullptr;
}

float sampleAt(const AudioBuffer& buffer, int32_t frame, uint32_t channel)
{
    // mode is the step between frames; with 0, any frame index reads the one stored frame.
    return buffer.samples()[static_cast<size_t>(frame) * static_cast<size_t>(buffer.mode) + channel];
}

std::vector<float> channel(const AudioBuffer& buffer, uint32_t index, int32_t frames)
{
    std::vector<float> samples;
    for (int32_t i = 0; i < frames; ++i)
        samples.push_back(sampleAt(buffer, i, index));
    return samples;
}

void pushBool(EventOutport& port, int32_t time, bool value) { ASSERT_TRUE(port.pushBoolEvent(time, value)); }

void pushInt(EventOutport& port, int32_t time, int32_t value) { ASSERT_TRUE(port.pushIntEvent(time, value)); }

void pushNote(EventOutport& port, int32_t time, int32_t key)
{
    auto* notes = static_cast<EventBuffer<NoteEvent>*>(port.buffer());
    // The last argument follows the key, so key 60 carries 61.
    ASSERT_TRUE(notes->push(NoteEvent(time, 0, key, NoteEvent::NOTE_ON, 0.5f, key + 1)));
}

std::vector<BoolAt> bools(const Outport* port)
{
    std::vector<BoolAt> events;
    if (const EventBufferBase* buffer = resolveEvents(port))
        for (uint16_t i = 0; i < buffer->getCount(); ++i)
            events.push_back({buffer->timeAt(i), static_cast<const BoolEvent*>(buffer->at(i))->value != 0});
    return events;
}

std::vector<int32_t> times(const Outport* port)
{
    // Reads times alone, so it works for any event type.
    std::vector<int32_t> events;
    if (const EventBufferBase* buffer = resolveEvents(port))
        for (uint16_t i = 0; i < buffer->getCount(); ++i)
            events.push_back(buffer->timeAt(i));
    return events;
}

} // namespace processor_harness
