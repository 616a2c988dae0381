// What the device and chain node tests share: native devices made from
// their model objects on the node bench, whose contents are a test node of
// known behaviour (y = x * gain + offset per sample, notes passed through,
// the runs and input facts counted), handed to the device as the model's
// contents message hands a contents node.
#pragma once

#include "engine/nodes/devices/DeviceChainNode.h"
#include "engine/nodes/devices/DeviceNode.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/NativeDevice.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/ProcessorSupport.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/DeviceEnabledValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace device_chain_test {

using engine::NoteEvent;
using zrv::core::DeviceChainNode;
using zrv::core::DeviceNode;

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// The fields of a note event that the tests compare (NoteEvent is packed).
struct Note {
    int32_t time;
    int32_t eventType;
    int32_t key;
    float value;
};

inline Note noteOf(const NoteEvent& e) { return {e.time, e.eventType, e.key, e.value}; }

// What reached a contents node's note input, in room of its own (the
// contents run on the audio thread).
class NoteLog {
public:
    static constexpr size_t kRoom = 256;
    void push(const Note& note) noexcept VANTOR_NONBLOCKING
    {
        if (mCount < kRoom)
            mItems[mCount++] = note;
    }
    void clear() noexcept { mCount = 0; }
    bool empty() const noexcept { return mCount == 0; }
    size_t size() const noexcept { return mCount; }
    const Note& operator[](size_t index) const noexcept { return mItems[index]; }

private:
    std::array<Note, kRoom> mItems{};
    size_t mCount = 0;
};

class TestContents final : public zrv::core::ComponentNode {
public:
    TestContents(float gain, float offset)
        : ComponentNode(nullptr),
          mGain(gain),
          mOffset(offset),
          mOut(static_cast<uint32_t>(std::max(engine::currentEngineBlockSize(), 4096)), 2),
          mNotes(12, 64)
    {
    }
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? static_cast<engine::Outport*>(&mOut) : index == 1 ? &mNotes : nullptr;
    }
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        if (index == 0)
            (void)mIn.connect(source);
        else if (index == 1)
            (void)mNoteIn.connect(source);
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&TestContents::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        ++runs;
        const engine::AudioBuffer& in = engine::audioOrSilence(mIn, *engine::silentOutport(2));
        engine::AudioBuffer& out = *mOut.buffer();
        for (int32_t i = 0; i < time->frames; ++i)
            for (uint32_t c = 0; c < 2; ++c)
                out.samples()[i * 2 + static_cast<int32_t>(c)] =
                    in.samples()[i * in.mode + static_cast<int32_t>(c % in.channels)] * mGain + mOffset;
        out.mode = 2;
        auto& notes = *static_cast<engine::EventBuffer<NoteEvent>*>(mNotes.buffer());
        notes.clear();
        for (uint16_t i = 0; i < mNoteIn.getEventCount(); ++i) {
            const auto& event = *static_cast<const NoteEvent*>(mNoteIn.eventAt(i));
            heard.push(noteOf(event));
            (void)notes.push(event);
        }
    }
    void setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING override
    {
        (index == 0 ? audioActive : notesActive) = active;
    }
    void reset() noexcept VANTOR_NONBLOCKING override { ++resets; }

    int32_t runs = 0;
    int32_t resets = 0;
    bool audioActive = false;
    bool notesActive = false;
    NoteLog heard; // what reached the contents' note input

private:
    float mGain;
    float mOffset;
    engine::AudioInport mIn;
    engine::EventInport mNoteIn;
    engine::AudioOutport mOut;
    engine::EventOutport mNotes;
};

// A native device with its enabled atom; its node, and test contents handed
// to it (owned by the node).
struct Device {
    Device(atom_bench::NodeBench& bench, bool audio, bool notes, int32_t delay = 0, bool withContents = true,
           float gain = 1.0f, float offset = 0.0f)
        : model(bench.object<zrv::core::NativeDevice>(core()->getNativeDeviceClass())),
          enabled(bench.object<zrv::core::DeviceEnabledValueAtom>(core()->getDeviceEnabledValueAtomClass()))
    {
        enabled->setValueRaw(true);
        model->setEnabledRaw(enabled.get());
        model->setEffectiveActiveRaw(true);
        model->setHasAudioOutputRaw(audio);
        model->setHasNoteOutputRaw(notes);
        model->setDeviceContentsDelayRaw(delay);
        if (withContents)
            contents = new TestContents(gain, offset);
    }
    // The node made from the model (attached to the bench), contents handed.
    DeviceNode& attach(atom_bench::NodeBench& bench)
    {
        node = dynamic_cast<DeviceNode*>(&bench.attach(*model));
        giveContents();
        return *node;
    }
    // The node made as a chain's playback device makes it.
    void giveContents()
    {
        if (node == nullptr)
            node = dynamic_cast<DeviceNode*>(model->provideNode());
        if (contents != nullptr) {
            engine::ArgumentsPtr pack = engine::Arguments::makeObject(contents);
            node->handleMessage(DeviceNode::kContentsMessage, pack.get());
        }
    }
    void setEnabled(bool value) { enabled->applyValue(value); }

    base::core::SmartPtr<zrv::core::NativeDevice> model;
    base::core::SmartPtr<zrv::core::DeviceEnabledValueAtom> enabled;
    TestContents* contents = nullptr;
    DeviceNode* node = nullptr;
};

inline std::vector<float> left(const engine::Outport* port, int32_t frames)
{
    std::vector<float> out;
    const auto* buffer = port != nullptr ? static_cast<const engine::AudioBuffer*>(port->resolveBuffer()) : nullptr;
    for (int32_t i = 0; buffer != nullptr && i < frames; ++i)
        out.push_back(buffer->samples()[i * buffer->mode]);
    return out;
}

inline std::vector<Note> notesAt(const engine::Outport* port)
{
    std::vector<Note> out;
    const auto* buffer =
        port != nullptr ? static_cast<const engine::EventBuffer<NoteEvent>*>(port->resolveBuffer()) : nullptr;
    for (uint16_t i = 0; buffer != nullptr && i < buffer->getCount(); ++i)
        out.push_back(noteOf(*buffer->eventAt(i)));
    return out;
}

inline void pushNote(engine::EventOutport& port, int32_t time, int32_t type, int32_t key, float velocity)
{
    (void)static_cast<engine::EventBuffer<NoteEvent>*>(port.buffer())->push(NoteEvent(time, 0, key, type, velocity, 0));
}

inline void clearNotes(engine::EventOutport& port)
{
    static_cast<engine::EventBuffer<NoteEvent>*>(port.buffer())->clear();
}

inline void fill(engine::AudioOutport& port, int32_t frames, float value)
{
    engine::AudioBuffer& b = *port.buffer();
    for (int32_t i = 0; i < frames * static_cast<int32_t>(b.channels); ++i)
        b.samples()[i] = value;
    b.mode = static_cast<int32_t>(b.channels);
}

// The disabling crossfade as the fading switcher itself makes it: dry on
// its A side, wet on B, one block on B, then `blocks` blocks of 256 frames
// at 48 kHz after it is switched to A (what a device disabled before its
// next block outputs in those blocks).
inline std::vector<float> referenceDisableFade(atom_bench::NodeBench& bench, float dryValue, float wetValue, int blocks)
{
    auto& creator = engine::ProcessorCreatorSingleton<engine::FadingAudioSwitcherProcessor>::instance();
    const engine::ProcessorDescription description = engine::describeProcessor(&creator, {1, 1, 25}, {1});
    std::unique_ptr<engine::FadingAudioSwitcherProcessor> reference(
        static_cast<engine::FadingAudioSwitcherProcessor*>(creator.create(description, engine::VoiceInfo{})));
    engine::AudioOutport& dry = bench.audio(2);
    engine::AudioOutport& wet = bench.audio(2);
    fill(dry, 256, dryValue);
    fill(wet, 256, wetValue);
    engine::EventOutport& select = bench.events(25);
    reference->connectInport(0, &dry);
    reference->connectInport(1, &wet);
    reference->connectInport(2, &select);
    reference->refreshProcessCallback();
    engine::BlockTimeInfo time{};
    time.frames = 256;
    time.sampleRate = 48000.0;
    auto pushSelect = [&](bool value) {
        static_cast<engine::EventBufferBase*>(select.buffer())->clear();
        EXPECT_TRUE(select.pushBoolEvent(0, value));
    };
    pushSelect(true);
    EXPECT_TRUE(engine::ProcessCallback::invoke(reference->processCallback(), &time));
    EXPECT_FLOAT_EQ(left(reference->getOutport(0), 1)[0], wetValue) << "the reference starts wet";
    std::vector<float> out;
    for (int block = 0; block < blocks; ++block) {
        if (block == 0)
            pushSelect(false);
        else
            select.keepLastEventOnly();
        engine::ProcessCallback::invoke(reference->processCallback(), &time);
        for (float v : left(reference->getOutport(0), 256))
            out.push_back(v);
    }
    return out;
}

} // namespace device_chain_test
