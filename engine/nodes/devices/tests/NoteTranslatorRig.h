// A plug-in note translator fed from a note outport of the test's, writing
// into a recording audio context whose input event list is the test's own
// array; blocks of 64 frames at 48 kHz.
#pragma once

#include "engine/nodes/devices/PluginNoteTranslator.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginIOState.h"

#include "base/core/object/Object.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace note_translator_test {

using engine::NoteEvent;
using pluginhost::PluginEvent;

// The constructor passes the base a fixed 1024 and the layout, then redirects the base's input
// list, so translated events can be read without registering any plug-in audio memory.
class RecordingContext final : public pluginhost::PluginAudioContext {
public:
    explicit RecordingContext(const pluginhost::PluginIOState& state) : PluginAudioContext(1024, state)
    {
        // Both pointers refer into this object and need no bind step; the translator's writes land
        // directly in events and count.
        mInputEvents = events.data();
        mInputEventCount = &count;
    }
    void startProcessing() override {}
    int32_t process(int32_t, bool, bool) override { return 0; }
    void stopProcessing() override {}

    // The array has the layout's own capacity, so a writer that keeps to EVENT_CAPACITY stays
    // inside it.
    std::array<PluginEvent, pluginhost::audio_layout::EVENT_CAPACITY> events{};
    int32_t count = 0;
};

// A three-byte MIDI event of the list.
struct Midi {
    int offset;
    int status;
    int data1;
    int data2;
    bool operator==(const Midi&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Midi& m)
{
    // std::hex sticks to the stream, so std::dec must follow the status or data1 and data2 would
    // print in hex too.
    return out << "{" << m.offset << ", 0x" << std::hex << m.status << std::dec << ", " << m.data1 << ", " << m.data2
               << "}";
}

// A note-expression event of the list.
struct Expression {
    int offset;
    int channel;
    int key;
    float value;
    int typeId;
    // The defaulted comparison is exact for value as well, so an expected float must be the very
    // one the translator computes.
    bool operator==(const Expression&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Expression& e)
{
    return out << "{" << e.offset << ", ch " << e.channel << ", key " << e.key << ", " << e.value << ", type "
               << e.typeId << "}";
}

inline constexpr int kFrames = 64;

// A test adds events, calls run() or block(), then reads midi() or expressions(). One translator
// serves the whole rig, so any state it keeps carries over from block to block.
struct Rig {
    Rig()
    {
        time.clear();
        time.frames = kFrames;
        time.sampleRate = 48000.0;
        time.sampleRateReciprocal = 1.0 / 48000.0;
        translator->setAudioContext(context.get());
        translator->setNoteSource(&notes);
    }

    // The cast is unchecked and relies on notes being an outport whose buffer holds NoteEvent
    // records.
    engine::EventBuffer<NoteEvent>& buffer() { return *static_cast<engine::EventBuffer<NoteEvent>*>(notes.buffer()); }
    // An event of the next block.
    void add(int offset, int channel, int key, int type, float value, int steps = 0)
    {
        (void)buffer().push(NoteEvent(engine::EventTime::fromSampleOffset(offset), channel, key, type, value, steps));
    }
    void noteOn(int offset, int channel, int key, float velocity = 1.0f)
    {
        add(offset, channel, key, NoteEvent::NOTE_ON, velocity);
    }
    void noteOff(int offset, int channel, int key, float velocity = 1.0f)
    {
        add(offset, channel, key, NoteEvent::NOTE_OFF, velocity);
    }
    void wrapped(int offset, int channel, uint32_t word)
    {
        NoteEvent event(engine::EventTime::fromSampleOffset(offset), channel, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f,
                        0);
        // The MIDI word is no constructor argument, so it is set on the finished event; key and
        // value stay 0.
        event.midiMessage = word;
        (void)buffer().push(event);
    }
    void raw(int offset, int channel, int32_t count)
    {
        NoteEvent event(engine::EventTime::fromSampleOffset(offset), channel, 0, NoteEvent::SYSTEM_EXCLUSIVE, 0.0f, 0);
        auto* bytes = reinterpret_cast<uint8_t*>(&event);
        // The length is written exactly as given, even when negative or above kMaxSysexBytes, so a
        // test can claim a length that does not match the data.
        std::memcpy(bytes + NoteEvent::kSysexLengthOffset, &count, sizeof count);
        // All data bytes are filled whatever count says. They count up from 0xF0 and wrap: i = 15
        // gives 0xFF, i = 16 gives 0x00.
        for (int32_t i = 0; i < NoteEvent::kMaxSysexBytes; ++i)
            bytes[NoteEvent::kSysexDataOffset + static_cast<size_t>(i)] = static_cast<uint8_t>(0xF0 + i);
        (void)buffer().push(event);
    }

    // One block from a list holding `start` events; the input is used up.
    void run(int32_t start = 0)
    {
        // Records below start keep what the array already held, and the readers begin at index 0,
        // so they see those too. A start near the capacity leaves the translator little room.
        context->count = start;
        translator->translate(&time);
        // Without this the next block would translate the same notes again.
        buffer().clear();
    }
    // The block's MIDI events.
    std::vector<Midi> block()
    {
        run();
        return midi();
    }
    std::vector<Midi> midi() const
    {
        std::vector<Midi> out;
        for (int32_t i = 0; i < context->count; ++i) {
            const PluginEvent& e = context->events[static_cast<size_t>(i)];
            if (e.kind == pluginhost::PLUGIN_EVENT_MIDI)
                out.push_back({e.sampleOffset, e.data[0], e.data[1], e.data[2]});
        }
        return out;
    }
    std::vector<Expression> expressions() const
    {
        std::vector<Expression> out;
        for (int32_t i = 0; i < context->count; ++i) {
            const PluginEvent& e = context->events[static_cast<size_t>(i)];
            if (e.kind != pluginhost::PLUGIN_EVENT_NOTE_EXPRESSION)
                continue;
            uint16_t channel = 0;
            uint16_t key = 0;
            float value = 0.0f;
            // The payload is packed bytes: channel in 0 and 1, key in 2 and 3, the float in 4 to
            // 7, the type in 8. memcpy avoids assuming any alignment.
            std::memcpy(&channel, &e.data[0], 2);
            std::memcpy(&key, &e.data[2], 2);
            std::memcpy(&value, &e.data[4], 4);
            out.push_back({e.sampleOffset, channel, key, value, e.data[8]});
        }
        return out;
    }

    // Members are initialised in declaration order, so state must stay above context, whose
    // initialiser dereferences it.
    base::core::SmartPtr<pluginhost::PluginIOState> state = base::core::makeRef<pluginhost::PluginIOState>();
    base::core::SmartPtr<RecordingContext> context = base::core::makeRef<RecordingContext>(*state);
    std::unique_ptr<zrv::core::PluginNoteTranslator> translator = std::make_unique<zrv::core::PluginNoteTranslator>();
    engine::EventOutport notes{12, 256};
    engine::BlockTimeInfo time;
};

// The MPE configuration for a pitch-bend range.
inline std::vector<Midi> mpeSetup(int range)
{
    // Controllers 100 and 101 select a registered parameter, 6 and 38 set its value. Parameter 6
    // on the first channel announces 15 member channels; parameter 0 then sets the bend range,
    // first on 0xB0, then on 0xB1. Vector comparison makes this order part of the expectation.
    return {{0, 0xB0, 100, 6}, {0, 0xB0, 101, 0}, {0, 0xB0, 6, 15},    {0, 0xB0, 38, 0},
            {0, 0xB0, 100, 0}, {0, 0xB0, 101, 0}, {0, 0xB0, 6, range}, {0, 0xB0, 38, 0},
            {0, 0xB1, 100, 0}, {0, 0xB1, 101, 0}, {0, 0xB1, 6, range}, {0, 0xB1, 38, 0}};
}

// The left side is taken by value, so it can be extended in place and the caller's vector stays as
// it was.
inline std::vector<Midi> operator+(std::vector<Midi> a, const std::vector<Midi>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace note_translator_test
