/*
 * Builds processor descriptions and block time records, pushes events into typed buffers and
 * compares a processor's output across block splits. The builders only store settings until their
 * build methods turn them into engine records. For each block the order is beginBlock, then
 * pushing inputs, then run, which advances the counter and rebuilds the time record before calling
 * the processor. The block-split check at the end drives that same sequence with a fresh bench and
 * processor for each split.
 */
#include "testing/atoms/AtomBench.h"

#include "engine/graph/EventBuffer.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

namespace atom_bench {

namespace {

// The cast is unchecked, so the port's buffer must hold exactly this Record type. A failed ASSERT
// leaves only this helper: the test is marked failed, but its caller carries on.
template <typename Record>
void pushTyped(EventOutport& port, const Record& record)
{
    ASSERT_NE(port.buffer(), nullptr);
    ASSERT_TRUE(static_cast<EventBuffer<Record>*>(port.buffer())->push(record));
}

} // namespace

// The code is the base-2 logarithm of the channel count, so 8 channels give 3. Other counts record
// a test failure and yield kNoPortType.
uint32_t audioCode(uint32_t channels)
{
    switch (channels) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: ADD_FAILURE() << "no audio code for " << channels << " channels"; return kNoPortType;
    }
}

// ---- DescriptionBuilder

DescriptionBuilder& DescriptionBuilder::in(uint32_t code, uint32_t count)
{
    // Calls append, so their order is the port order: in(1).in(25, 2) describes inports 1, 25, 25.
    mIn.insert(mIn.end(), count, code);
    return *this;
}

DescriptionBuilder& DescriptionBuilder::out(uint32_t code, uint32_t count)
{
    mOut.insert(mOut.end(), count, code);
    return *this;
}

DescriptionBuilder& DescriptionBuilder::shift(int32_t oversamplingShift)
{
    mShift = oversamplingShift;
    return *this;
}

DescriptionBuilder& DescriptionBuilder::atom(zrv::core::Atom* atom)
{
    mAtom = atom;
    return *this;
}

DescriptionBuilder& DescriptionBuilder::creator(ProcessorCreatorSingletonBase* creator)
{
    mCreator = creator;
    return *this;
}

ProcessorDescription DescriptionBuilder::build() const
{
    ProcessorDescription description;
    description.oversamplingShift = mShift;
    description.inportTypes = PortTypeList(mIn.size());
    for (size_t i = 0; i < mIn.size(); ++i)
        description.inportTypes[i] = mIn[i];
    description.outportTypes = PortTypeList(mOut.size());
    for (size_t i = 0; i < mOut.size(); ++i)
        description.outportTypes[i] = mOut[i];
    description.creator = mCreator;
    description.atom = mAtom;
    return description;
}

std::unique_ptr<Processor> DescriptionBuilder::makeProcessor(VoiceInfo voice) const
{
    const ProcessorDescription description = build();
    // EXPECT records the failure without returning, which ASSERT could not do in a function with a
    // return value. The check below then avoids calling through null.
    EXPECT_NE(description.creator, nullptr);
    if (description.creator == nullptr)
        return nullptr;
    std::unique_ptr<Processor> processor(description.creator->create(description, voice));
    processor->setParent(nullptr);
    return processor;
}

// ---- TimeBuilder

TimeBuilder::TimeBuilder(int32_t frames, double sampleRate)
{
    // The record points at the member, so a later tempo() call reaches it without setting the
    // pointer again.
    mTime.tempo = &mTempo;
    this->frames(frames);
    rate(sampleRate);
}

TimeBuilder& TimeBuilder::rate(double sampleRate)
{
    mTime.sampleRate = sampleRate;
    mTime.sampleRateReciprocal = 1.0 / sampleRate;
    return *this;
}

TimeBuilder& TimeBuilder::frames(int32_t frames)
{
    mTime.frames = frames;
    // Zero frames give a reciprocal of 0 instead of a division by zero.
    mTime.framesReciprocal = frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f;
    return *this;
}

TimeBuilder& TimeBuilder::counter(int64_t blockCounter)
{
    mTime.blockCounter = blockCounter;
    return *this;
}

TimeBuilder& TimeBuilder::tempo(double beatsPerMinute)
{
    mTempo = beatsPerMinute;
    // 120 beats per minute give 0.5 seconds per beat; a stopped or negative tempo gives 0.
    mTime.secondsPerBeat = beatsPerMinute > 0.0 ? 60.0 / beatsPerMinute : 0.0;
    return *this;
}

TimeBuilder& TimeBuilder::playing(bool playing)
{
    mTime.playing = playing ? 1 : 0;
    return *this;
}

TimeBuilder& TimeBuilder::beats(int64_t position, int64_t beatsPerSample)
{
    mTime.position = position;
    mTime.beatsPerSample = beatsPerSample;
    return *this;
}

TimeBuilder& TimeBuilder::perSampleBeats(bool on)
{
    mPerSample = on;
    return *this;
}

TimeBuilder& TimeBuilder::groove(double rate, double amount)
{
    mTime.shuffleRate = rate;
    mTime.shuffleAmount = amount;
    return *this;
}

TimeBuilder& TimeBuilder::analysis(bool on)
{
    mTime.uiTick = on ? 1 : 0;
    return *this;
}

// Each call clears all three rings, so flags set earlier are lost. The entry pointers are taken
// after the assigns because those may move the storage.
TimeBuilder& TimeBuilder::history(int32_t size)
{
    mPositionHistory.assign(static_cast<size_t>(size), 0);
    mFlagHistory.assign(static_cast<size_t>(size), 0);
    mBeatCountHistory.assign(static_cast<size_t>(size), 0);
    for (auto* ring : {&mTime.positionHistory, &mTime.beatCountHistory}) {
        ring->size = size;
        ring->newest = size - 1;
    }
    mTime.positionHistory.entries = mPositionHistory.data();
    mTime.beatCountHistory.entries = mBeatCountHistory.data();
    mTime.flagHistory = {size - 1, size, mFlagHistory.data()};
    return *this;
}

TimeBuilder& TimeBuilder::flagsAt(int32_t s, int32_t d, uint8_t flags)
{
    // The slot depends on the current frame count, so set frames and history before calling this.
    // The lookup returns a const pointer, so its offset is used to write through the vector that
    // owns the storage.
    const uint8_t* entry = mTime.flagHistory.lookBack(mTime.frames, s, d);
    EXPECT_NE(entry, nullptr) << "no history: call history first";
    if (entry != nullptr)
        mFlagHistory[static_cast<size_t>(entry - mFlagHistory.data())] = flags;
    return *this;
}

TimeBuilder& TimeBuilder::oversampled(int32_t s)
{
    // Shift s uses slot s - 1; shifts outside 1..4 are ignored.
    if (s >= 1 && s <= 4)
        mWantCopy[s - 1] = true;
    return *this;
}

BlockTimeInfo& TimeBuilder::build()
{
    if (mPerSample) {
        // At least one entry is kept so that a block of zero frames still has a position to point
        // at. With position 100 and 10 beats per sample the entries are 100, 110, 120 and so on.
        mPositions.resize(static_cast<size_t>(std::max(mTime.frames, 1)));
        for (size_t i = 0; i < mPositions.size(); ++i)
            mPositions[i] = mTime.position + static_cast<int64_t>(i) * mTime.beatsPerSample;
        mTime.positions = mPositions.data();
    } else {
        mTime.positions = nullptr;
    }
    // The history's newest entries are this block's samples.
    if (!mPositionHistory.empty()) {
        for (int32_t s = 0; s < mTime.frames; ++s) {
            // Both rings have the same size and newest index, so one index serves both. Nothing
            // here moves newest, so builds with the same frame count write the same slots.
            const auto index =
                static_cast<size_t>(mTime.positionHistory.lookBack(mTime.frames, s, 0) - mPositionHistory.data());
            mPositionHistory[index] = mTime.position + s * mTime.beatsPerSample;
            mBeatCountHistory[index] = mTime.position + s * mTime.beatsPerSample;
        }
    }
    // Copies come last so that they are made from the finished record, with its position arrays
    // filled.
    for (int32_t k = 1; k <= 4; ++k)
        if (mWantCopy[k - 1])
            mTime.makeOversampledCopy(mCopies[k - 1], k);
    return mTime;
}

// ---- AtomBench

AtomBench::AtomBench(int32_t blockSize, double sampleRate)
    : mBlockSize(blockSize), mHarness(blockSize, sampleRate), mTime(blockSize, sampleRate)
{
}

AtomBench::~AtomBench() = default;

AudioOutport& AtomBench::audio(uint32_t channels, int32_t frames)
{
    if (frames <= mBlockSize)
        return mHarness.audio(channels);
    // Each source is held by its own pointer, so references handed out earlier stay valid when the
    // vector grows.
    mLongAudio.push_back(std::make_unique<AudioOutport>(static_cast<uint32_t>(frames), channels));
    return *mLongAudio.back();
}

EventOutport& AtomBench::events(uint32_t code) { return mHarness.events(code); }

void AtomBench::connect(Processor& processor, uint32_t inport, Outport* source)
{
    mHarness.connect(processor, inport, source);
}

bool AtomBench::run(Processable& processor, int32_t frames)
{
    // Only the counter advances by itself. The beat position stays as set, so a test that needs a
    // moving transport calls beats() between runs.
    mTime.counter(mTime.record().blockCounter + 1);
    mTime.frames(frames > 0 ? frames : mBlockSize);
    BlockTimeInfo& time = mTime.build();
    return ProcessCallback::invoke(processor.processCallback(), &time);
}

void AtomBench::beginBlock() { mHarness.beginBlock(); }

// ---- events

void pushTrigger(EventOutport& port, int32_t time) { pushTyped(port, Event{time}); }

void pushFloat(EventOutport& port, int32_t time, float value) { pushTyped(port, FloatEvent{time, value}); }

void pushMidi(EventOutport& port, int32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
    MidiEvent event{};
    event.time = time;
    // The status is the lowest byte: 0x90, 60, 100 pack to 0x643C90.
    event.message =
        static_cast<uint32_t>(status) | static_cast<uint32_t>(data1) << 8 | static_cast<uint32_t>(data2) << 16;
    pushTyped(port, event);
}

void pushNote(EventOutport& port, const NoteEvent& note) { pushTyped(port, note); }

void pushNoteTrigger(EventOutport& port, const NoteTriggerEvent& trigger) { pushTyped(port, trigger); }

// Copies raw bytes because the record type is not known here. The slot is zeroed first, so a
// record shorter than the stride leaves no stale bytes behind it, and the count is raised only
// once the slot is filled.
void pushRecord(EventOutport& port, const void* record, uint32_t bytes)
{
    EventBufferBase* buffer = port.buffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_LE(bytes, buffer->getStride());
    ASSERT_LT(buffer->getCount(), buffer->getCapacity());
    const uint16_t index = buffer->getCount();
    std::memset(buffer->at(index), 0, buffer->getStride());
    std::memcpy(buffer->at(index), record, bytes);
    buffer->setCount(index + 1u);
}

NoteEvent noteOn(int32_t time, int32_t key, float velocity, int32_t channel)
{
    // The constructor takes channel before key, unlike this function. Both are int32_t, so
    // swapping them would still compile.
    return NoteEvent(time, channel, key, NoteEvent::NOTE_ON, velocity, 0);
}

NoteEvent noteOff(int32_t time, int32_t key, float velocity, int32_t channel)
{
    return NoteEvent(time, channel, key, NoteEvent::NOTE_OFF, velocity, 0);
}

NoteEvent noteExpression(int32_t time, int32_t type, int32_t key, float value, int32_t rampFrames, int32_t channel)
{
    return NoteEvent(time, channel, key, type, value, rampFrames);
}

// ---- block-size independence

std::vector<std::vector<float>> runInBlocks(const RigMaker& make, int32_t total, const std::vector<int32_t>& sizes)
{
    AtomBench bench(total);
    RunnerRig rig = make(bench);
    std::vector<std::vector<float>> signals(rig.processor->getOutportCount());
    int64_t start = 0;
    for (size_t k = 0; start < total; ++k) {
        // Sizes must be positive, since start advances by the frames run. The last block is cut to
        // fit: total 10 with sizes 4, 3 runs 4, 3, 3.
        const int32_t frames =
            std::min<int32_t>(sizes.empty() ? total : sizes[k % sizes.size()], total - static_cast<int32_t>(start));
        bench.beginBlock();
        rig.feed(start, frames);
        bench.run(*rig.processor, frames);
        for (uint32_t j = 0; j < signals.size(); ++j) {
            const AudioBuffer* out = resolve(rig.processor->getOutport(j));
            // An outport that resolves to no audio buffer keeps an empty signal.
            if (out == nullptr)
                continue;
            // Samples are read before the next run can overwrite them, and stored frame by frame:
            // in stereo, frame 5 of channel 1 is float 11.
            for (int32_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < out->channels; ++c)
                    signals[j].push_back(sampleAt(*out, i, c));
        }
        start += frames;
    }
    return signals;
}

// The last size is cut to what is left: total 10 with draws 6 and 7 gives 6, 4. A seed repeats its
// sizes with the same standard library, but the distribution's results may differ between
// libraries. largest must be at least 1.
std::vector<int32_t> randomBlockSizes(uint32_t seed, int32_t total, int32_t largest)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int32_t> size(1, largest);
    std::vector<int32_t> sizes;
    for (int32_t left = total; left > 0;) {
        sizes.push_back(std::min(size(generator), left));
        left -= sizes.back();
    }
    return sizes;
}

::testing::AssertionResult sameInAnyBlockSize(const RigMaker& make, int32_t total,
                                              const std::vector<std::vector<int32_t>>& sizes)
{
    // make runs once per split, so it must build an equivalent rig each time, and feed must depend
    // on absolute frames. An event at frame 100 belongs at offset 36 of the block that starts at
    // 64.
    const std::vector<std::vector<float>> whole = runInBlocks(make, total, {total});
    for (const std::vector<int32_t>& split : sizes) {
        const std::vector<std::vector<float>> parts = runInBlocks(make, total, split);
        for (size_t j = 0; j < whole.size(); ++j) {
            // Comparing lengths first keeps the float loop within both signals.
            if (parts[j].size() != whole[j].size())
                return ::testing::AssertionFailure()
                       << "outport " << j << ": " << parts[j].size() << " floats, not " << whole[j].size();
            for (size_t i = 0; i < whole[j].size(); ++i)
                if (!(parts[j][i] == whole[j][i]) && !(parts[j][i] != parts[j][i] && whole[j][i] != whole[j][i]))
                    return ::testing::AssertionFailure()
                           << "outport " << j << ", float " << i << ": " << parts[j][i] << " in blocks starting with "
                           << split.front() << ", " << whole[j][i] << " in one block";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace atom_bench
