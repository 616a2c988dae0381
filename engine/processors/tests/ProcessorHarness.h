// The processor harness: a processor built from a description by its
// creator, source outports feeding its inports, one BlockTimeInfo per block,
// and readers of what its outports show. Times are 24.8 fixed point:
// at(100.5) is 25728.
//
//     Harness h;                                   // 256 frames at 48 kHz
//     auto mute = h.build<MuteProcessor>({1, 25}, {1});
//     AudioOutport& in = h.audio(1);
//     EventOutport& gate = h.events(25);
//     h.connect(*mute, 0, in);
//     h.connect(*mute, 1, gate);
//     pushBool(gate, at(100), true);
//     h.run(*mute);                                // one block
//     const AudioBuffer& out = *resolve(mute->getOutport(0));
//
// Each run advances the block counter; skipBlock advances it without running
// (a block the processor missed). Event sources keep their last event
// (keepLastEventOnly) at the start of every run, as their writers do.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/ProcessorSupport.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

namespace processor_harness {

using namespace engine;

// The 24.8 time of a frame position.
constexpr int32_t at(double frames) { return static_cast<int32_t>(frames * 256.0); }

struct BoolAt {
    int32_t time;
    bool value;
    friend bool operator==(const BoolAt&, const BoolAt&) = default;
    friend std::ostream& operator<<(std::ostream& out, const BoolAt& e)
    {
        return out << "{" << e.time << ", " << (e.value ? "true" : "false") << "}";
    }
};

// A description with the creator of X.
template <typename X>
ProcessorDescription describe(std::initializer_list<uint32_t> inportTypes, std::initializer_list<uint32_t> outportTypes,
                              int32_t shift = 0)
{
    return describeProcessor(&ProcessorCreatorSingleton<X>::instance(), inportTypes, outportTypes, shift);
}

class Harness {
public:
    // Makes the engine current with this block size and sample rate
    // (processors size their buffers and time-based state from them), the
    // silent and empty ports and the event reserve.
    explicit Harness(int32_t blockSize = 256, double sampleRate = 48000.0);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // X made by its creator from a description of these port codes, its
    // callback computed.
    template <typename X>
    std::unique_ptr<X> build(std::initializer_list<uint32_t> inportTypes, std::initializer_list<uint32_t> outportTypes,
                             int32_t shift = 0)
    {
        const ProcessorDescription description = describe<X>(inportTypes, outportTypes, shift);
        std::unique_ptr<X> processor(static_cast<X*>(description.creator->create(description, VoiceInfo{})));
        processor->setParent(nullptr);
        return processor;
    }

    // A source of `channels` audio channels (a constant zero block until
    // written) / of events of a code; owned by the harness.
    AudioOutport& audio(uint32_t channels);
    EventOutport& events(uint32_t code);

    // processor.connectInport(inport, source), then its callback refreshed,
    // as an atom node does.
    void connect(Processor& processor, uint32_t inport, Outport* source);
    void connect(Processor& processor, uint32_t inport, Outport& source) { connect(processor, inport, &source); }

    // One block of `frames` (0: the block size): the counter advances and the
    // processor's cached callback runs; false when it is empty. Event sources
    // do not change: call beginBlock first to start a new block on them.
    bool run(Processor& processor, int32_t frames = 0);
    // Starts a new block on every event source (keepLastEventOnly).
    void beginBlock();
    // A block the processor does not see.
    void skipBlock() { ++mTime.blockCounter; }

    BlockTimeInfo& time() { return mTime; }
    int32_t blockSize() const { return mBlockSize; }

private:
    int32_t mBlockSize;
    BlockTimeInfo mTime;
    std::vector<std::unique_ptr<AudioOutport>> mAudio;
    std::vector<std::unique_ptr<EventOutport>> mEvents;
};

// ---- audio

// A constant block of one frame.
void setConstant(AudioOutport& port, std::initializer_list<float> frame);
// A per-sample block: sample(frame, channel) for `frames` frames.
void setFrames(AudioOutport& port, int32_t frames, const std::function<float(int32_t, uint32_t)>& sample);
// The buffer at the end of an outport's forward chain.
const AudioBuffer* resolve(const Outport* port);
// Sample (frame, channel) of a buffer, constant or per-sample.
float sampleAt(const AudioBuffer& buffer, int32_t frame, uint32_t channel);
// frames samples of one channel.
std::vector<float> channel(const AudioBuffer& buffer, uint32_t index, int32_t frames);

// ---- events

void pushBool(EventOutport& port, int32_t time, bool value);
void pushInt(EventOutport& port, int32_t time, int32_t value);
void pushNote(EventOutport& port, int32_t time, int32_t key);
// What an outport (through its forwards) shows.
std::vector<BoolAt> bools(const Outport* port);
std::vector<int32_t> times(const Outport* port);

} // namespace processor_harness
