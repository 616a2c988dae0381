// The atom test bench: what every atom's tests use to build processors
// from descriptions, feed them blocks and read what they wrote.
//
//     AtomBench bench;                             // 256 frames at 48 kHz
//     auto mute = DescriptionBuilder().in(audioCode(2)).in(25).out(audioCode(2))
//                     .make<MuteAtomProcessor>();
//     AudioOutport& in = bench.audio(2);
//     EventOutport& gate = bench.events(25);
//     bench.connect(*mute, 0, in);
//     bench.connect(*mute, 1, gate);
//     pushBool(gate, at(100), true);
//     bench.run(*mute);                            // one block
//     const AudioBuffer& out = *resolve(mute->getOutport(0));
//
// A bench makes the engine current with its block size (processors size
// their outports from it) and owns the sources it hands out and the block
// time record (TimeBuilder). Each run advances the block counter. Event
// sources keep their last event, carried over, at each beginBlock, as
// discrete-parameter writers do.
//
// Everything here runs on the test's thread, which stands for the model
// thread and, during run, the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace atom_bench {

using namespace engine;

// The float audio code of a channel count (1, 2, 4, 8).
uint32_t audioCode(uint32_t channels);

// ---- descriptions

class DescriptionBuilder {
public:
    // count inports / outports of the code.
    DescriptionBuilder& in(uint32_t code, uint32_t count = 1);
    DescriptionBuilder& out(uint32_t code, uint32_t count = 1);
    DescriptionBuilder& shift(int32_t oversamplingShift);
    DescriptionBuilder& atom(zrv::core::Atom* atom);
    DescriptionBuilder& creator(ProcessorCreatorSingletonBase* creator);

    ProcessorDescription build() const;
    // The processor that X's creator makes from the description (the silent
    // processor when it refuses it), its callback computed.
    template <typename X>
    std::unique_ptr<Processor> makeWith(VoiceInfo voice = {}) const
    {
        DescriptionBuilder copy = *this;
        copy.creator(&ProcessorCreatorSingleton<X>::instance());
        return copy.makeProcessor(voice);
    }
    // The same as an X; the description must fit X.
    template <typename X>
    std::unique_ptr<X> make(VoiceInfo voice = {}) const
    {
        std::unique_ptr<Processor> p = makeWith<X>(voice);
        X* x = dynamic_cast<X*>(p.get());
        EXPECT_NE(x, nullptr) << "the description does not fit";
        if (x == nullptr)
            return nullptr;
        p.release();
        return std::unique_ptr<X>(x);
    }
    std::unique_ptr<Processor> makeProcessor(VoiceInfo voice = {}) const;

private:
    std::vector<uint32_t> mIn;
    std::vector<uint32_t> mOut;
    int32_t mShift = 0;
    zrv::core::Atom* mAtom = nullptr;
    ProcessorCreatorSingletonBase* mCreator = nullptr;
};

// ---- block time

// The block time record of a bench, with the storage of its arrays.
class TimeBuilder {
public:
    TimeBuilder(int32_t frames, double sampleRate);

    TimeBuilder& rate(double sampleRate);
    TimeBuilder& frames(int32_t frames);
    TimeBuilder& counter(int64_t blockCounter);
    TimeBuilder& tempo(double beatsPerMinute);
    TimeBuilder& playing(bool playing);
    // Block-start beat position and beats per sample, 32.32.
    TimeBuilder& beats(int64_t position, int64_t beatsPerSample);
    // Per-sample beat positions (position + i x beats per sample).
    TimeBuilder& perSampleBeats(bool on);
    TimeBuilder& groove(double rate, double amount);
    // The analysis-publish flag (the user-interface tick).
    TimeBuilder& analysis(bool on);
    // Transport history rings of `size` entries: beat positions, flags and
    // continuous beat counts, newest at the block's last sample.
    TimeBuilder& history(int32_t size);
    // The flags of block sample s looked up d samples back.
    TimeBuilder& flagsAt(int32_t s, int32_t d, uint8_t flags);
    // The oversampled copy for shift s (1..4), made at each build.
    TimeBuilder& oversampled(int32_t s);

    // The record as set, its arrays and copies filled.
    BlockTimeInfo& build();
    BlockTimeInfo& record() { return mTime; }

private:
    BlockTimeInfo mTime;
    double mTempo = 120.0;
    bool mPerSample = false;
    std::vector<int64_t> mPositions;
    std::vector<int64_t> mPositionHistory;
    std::vector<uint8_t> mFlagHistory;
    std::vector<int64_t> mBeatCountHistory;
    BlockTimeInfo mCopies[4];
    bool mWantCopy[4] = {};
};

// ---- the bench

class AtomBench {
public:
    explicit AtomBench(int32_t blockSize = 256, double sampleRate = 48000.0);
    ~AtomBench();
    AtomBench(const AtomBench&) = delete;
    AtomBench& operator=(const AtomBench&) = delete;

    // A source of audio channels (a constant zero block until written) for
    // blocks of up to frames (0: the block size) / of events of a code;
    // owned by the bench.
    AudioOutport& audio(uint32_t channels, int32_t frames = 0);
    EventOutport& events(uint32_t code);

    // The connector: processor.connectInport, then its callback refreshed,
    // as the atom node does.
    void connect(Processor& processor, uint32_t inport, Outport* source);
    void connect(Processor& processor, uint32_t inport, Outport& source) { connect(processor, inport, &source); }

    // One block of frames (0: the block size): the counter advances, the
    // record is built and the cached callback runs; false when it is empty.
    bool run(Processable& processor, int32_t frames = 0);
    // A block the processor does not see.
    void skipBlock() { mTime.counter(mTime.record().blockCounter + 1); }
    // Every event source keeps only its last event, carried over.
    void beginBlock();

    TimeBuilder& time() { return mTime; }
    int32_t blockSize() const { return mBlockSize; }

private:
    int32_t mBlockSize;
    processor_harness::Harness mHarness; // the engine made current, the sources
    TimeBuilder mTime;
    std::vector<std::unique_ptr<AudioOutport>> mLongAudio; // sources of more frames
};

// ---- audio buffers and event readers: the processor harness's

using processor_harness::at;
using processor_harness::BoolAt;
using processor_harness::bools;
using processor_harness::channel;
using processor_harness::pushBool;
using processor_harness::pushInt;
using processor_harness::resolve;
using processor_harness::sampleAt;
using processor_harness::setConstant;
using processor_harness::setFrames;
using processor_harness::times;

// ---- events (each pushed into an event source of the matching code)

void pushTrigger(EventOutport& port, int32_t time);                                            // 8
void pushFloat(EventOutport& port, int32_t time, float value);                                 // 9
void pushMidi(EventOutport& port, int32_t time, uint8_t status, uint8_t data1, uint8_t data2); // 11
void pushNote(EventOutport& port, const NoteEvent& note);                                      // 12
void pushNoteTrigger(EventOutport& port, const NoteTriggerEvent& trigger);                     // 14
// Any record of a code's type (EventTypes.h), or the payload of a custom
// code (0x8000 | bytes) after its time.
void pushRecord(EventOutport& port, const void* record, uint32_t bytes);

NoteEvent noteOn(int32_t time, int32_t key, float velocity, int32_t channel = 0);
NoteEvent noteOff(int32_t time, int32_t key, float velocity = 0.0f, int32_t channel = 0);
NoteEvent noteExpression(int32_t time, int32_t type, int32_t key, float value, int32_t rampFrames = 0,
                         int32_t channel = 0);

// ---- block-size independence

// A processor and its inputs for one run: feed writes the inputs of the
// frames [start, start + frames) into the bench's sources (after the bench
// began the block).
struct RunnerRig {
    std::unique_ptr<Processor> processor;
    std::function<void(int64_t start, int32_t frames)> feed;
};
using RigMaker = std::function<RunnerRig(AtomBench&)>;

// The signal of each outport over `total` frames (frames x channels floats),
// run in blocks of the sizes given, cycled.
std::vector<std::vector<float>> runInBlocks(const RigMaker& make, int32_t total, const std::vector<int32_t>& sizes);
// Block sizes of 1 .. largest that add up to total, from a seeded generator.
std::vector<int32_t> randomBlockSizes(uint32_t seed, int32_t total, int32_t largest);
// Whether every block size gives what one block of total gives, sample for
// sample.
::testing::AssertionResult sameInAnyBlockSize(const RigMaker& make, int32_t total,
                                              const std::vector<std::vector<int32_t>>& sizes);

} // namespace atom_bench
