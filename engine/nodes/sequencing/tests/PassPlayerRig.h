// What the pass player and note lane chain tests share: a recording fake of
// the time-stretch engine (every call kept; while playing it adds 1.0 to
// both channels of each rendered frame, so the gains show in the audio),
// clips whose content holds playback events written by the builder, and a
// loaded media item of a short ramp file for stream starts.
#pragma once

#include "engine/nodes/sequencing/ClipPassPlayer.h"
#include "engine/nodes/sequencing/tests/ClipRig.h"

#include "engine/media/MediaItem.h"
#include "engine/media/MediaQueue.h"
#include "engine/media/tests/MediaTestSupport.h"
#include "engine/media/timestretch/TimeStretchEngine.h"
#include "testing/playback_events/PlaybackEventBuilder.h"

#include "base/core/tests/TestSupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pass_rig {

using clip_rig::kBeat;

// One logged engine call. The name is kept as a bare pointer, which works because log() is given
// string literals. What a and b hold depends on the call.
struct Call {
    const char* name = "";
    double a = 0.0;
    double b = 0.0;
};

class FakeStretchEngine final : public zrv::core::TimeStretchEngine {
public:
    // The room is taken up front, so that logging inside a realtime scope never grows the vector.
    FakeStretchEngine() { calls.reserve(4096); }

    void setWarpMode(int32_t mode, int32_t grain) noexcept VANTOR_NONBLOCKING override { log("mode", mode, grain); }
    // A non-null stream makes the fake audible and busy at once, and a null one silences it. Only
    // the reverse flag and the end are logged, while the stream itself is kept in sample.
    void setSample(engine::SampleStream* stream, bool reverse, int32_t, int32_t, float end,
                   float) noexcept VANTOR_NONBLOCKING override
    {
        sample = stream;
        playing = stream != nullptr;
        log("sample", reverse ? 1.0 : 0.0, static_cast<double>(end));
    }
    void setSliceOptions(const zrv::core::StretchOnsetSource*, int32_t a, int32_t b,
                         bool flag) noexcept VANTOR_NONBLOCKING override
    {
        // Both integers share one logged number: a = 2 and b = 3 give 35. They can be told apart
        // as long as b stays within 0 to 15.
        log("slice", a * 16 + b, flag ? 1.0 : 0.0);
    }
    void setPitch(float v, float s) noexcept VANTOR_NONBLOCKING override { log("pitch", v, s); }
    void setFormant(float v, float s) noexcept VANTOR_NONBLOCKING override { log("formant", v, s); }
    void setStart(double seconds, double perBeat) noexcept VANTOR_NONBLOCKING override
    {
        log("start", seconds, perBeat);
    }
    void setEnd(float seconds) noexcept VANTOR_NONBLOCKING override { log("end", seconds, 0.0); }
    void setFormantRelativeToPitch(bool r) noexcept VANTOR_NONBLOCKING override { log("relative", r ? 1 : 0, 0); }
    void setElastiqueSetting(int32_t s) noexcept VANTOR_NONBLOCKING override { log("setting", s, 0); }
    void setVolume(float v, float s) noexcept VANTOR_NONBLOCKING override { log("volume", v, s); }
    void setGain(float v, float s) noexcept VANTOR_NONBLOCKING override { log("gain", v, s); }
    void setPan(float v, float s) noexcept VANTOR_NONBLOCKING override { log("pan", v, s); }
    void setLookahead(uint32_t frames) noexcept VANTOR_NONBLOCKING override { log("lookahead", frames, 0); }
    // Writes interleaved stereo, so frames 64 to 127 are floats 128 to 255. With add set the
    // output is mixed into, otherwise it is overwritten, with zeros when nothing plays. The call
    // counts in processed even while silent, and it isn't logged.
    bool process(const engine::BlockTimeInfo&, float* out, uint32_t start, uint32_t end,
                 bool add) noexcept VANTOR_NONBLOCKING override
    {
        ++processed;
        for (uint32_t i = 2 * start; i < 2 * end; ++i)
            out[i] = (add ? out[i] : 0.0f) + (playing ? 1.0f : 0.0f);
        return true;
    }
    bool isBusy() const noexcept VANTOR_NONBLOCKING override { return playing; }
    // Playing ends immediately, with no tail, so isBusy() is false straight after the call.
    void stop(const engine::BlockTimeInfo&) noexcept VANTOR_NONBLOCKING override
    {
        playing = false;
        log("stop", 0, 0);
    }
    // Leaves no entry in the log, so tests that compare names() don't see this call.
    void setSourceStart(int64_t) noexcept VANTOR_NONBLOCKING override {}

    // Compares the text and not the pointers, since equal literals need not share an address.
    int32_t count(const char* name) const
    {
        int32_t n = 0;
        for (const Call& c : calls)
            n += std::string(c.name) == name ? 1 : 0;
        return n;
    }
    // The calls in the order they came, for checking sequences. It builds strings and a vector, so
    // it belongs outside realtime scopes.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.emplace_back(c.name);
        return out;
    }

    std::vector<Call> calls;
    engine::SampleStream* sample = nullptr;
    bool playing = false;
    int32_t processed = 0;

private:
    // Takes any mix of number types, so that the overrides can pass their arguments on without
    // casts.
    template <typename A, typename B>
    void log(const char* name, A a, B b) noexcept VANTOR_NONBLOCKING
    {
        record(name, static_cast<double>(a), static_cast<double>(b));
    }
    void record(const char* name, double a, double b) noexcept VANTOR_NONBLOCKING
    {
        // Once the reserved room is full, further calls are dropped instead of allocating. A test
        // that logs more than that would read too low a count().
        if (calls.size() < calls.capacity())
            calls.push_back({name, a, b});
    }
};

// Makes fakes and keeps them for the test to read (in construction order).
struct FakeFactory {
    // Plain pointers without ownership. Each engine belongs to the smart pointer handed out by the
    // factory, so read an entry only while its player still holds the engine.
    std::vector<FakeStretchEngine*> made;

    zrv::core::ClipPassPlayer::EngineFactory factory()
    {
        // Captures this, so the FakeFactory must stay in place and outlive every copy of the
        // returned function. The float argument is ignored.
        return [this](float) {
            auto* e = new FakeStretchEngine;
            made.push_back(e);
            return base::core::SmartPtr<zrv::core::TimeStretchEngine>(e);
        };
    }
};

// A loaded media item of a short stereo ramp file.
class RampMedia {
public:
    // The queue is built from the clock, so clock must stay declared before queue. The ramp file
    // has to be written before load() reads it.
    RampMedia() : queue(clock)
    {
        const std::string path = dir.file("ramp.wav");
        mediatest::writeRampFile(path, 4096, 2);
        item = std::make_unique<engine::SampleMediaItem>(queue, base::core::String(path.c_str()), 0);
        item->load();
    }

    // Members are destroyed in reverse order: first the item, then the queue it refers to, and the
    // directory with the file last.
    testsupport::TempDir dir;
    mediatest::ManualClock clock;
    engine::MediaQueue queue;
    std::unique_ptr<engine::SampleMediaItem> item;
};

// A clip as ClipRig's, whose content holds the builder's events; every
// stream start's media resolves to `media` (null: unknown id).
inline zrv::core::NoteClipEventNode* makeClip(const clip_rig::ClipShape& shape, const playback_events::Builder& events,
                                              engine::SampleMediaItem* media = nullptr)
{
    // The tree is built from the inside out: cue markers, then the content that uses them, then
    // the clip event around the content. Markers and content are each initialized before the next
    // layer takes them.
    auto* cues = new zrv::core::ClipCueMarkerTimelineNode(
        nullptr, nullptr, nullptr, shape.loop,
        new zrv::core::LoopRegionEventNode(nullptr, {shape.loopStart, shape.loopLength}),
        new zrv::core::CueMarkerNode(nullptr, {shape.startMarker, 0.0}),
        new zrv::core::CueMarkerNode(nullptr, {shape.length, 0.0}));
    cues->initialize();
    zrv::core::ClipContentTimelineNode::Settings settings;
    settings.shuffle = false;
    base::core::SmartPtr<zrv::core::EnginePlaybackEvents> list(new zrv::core::EnginePlaybackEvents(events.bytes()));
    // Only events of the audio kind refer to media. They are resolved even when media is null,
    // which is how a test gets an unknown id.
    for (uint32_t i = 0; i < list->getCount(); ++i)
        if (list->getKind(i) == zrv::core::EnginePlaybackEvents::kAudioKind)
            list->resolve(i, media, nullptr, nullptr, nullptr);
    zrv::core::ClipContentTimelineNode* content = nullptr;
    // The shape's fade is used for audio content only, as is its shift further down. An instrument
    // clip ignores both.
    if (shape.audio)
        content = new zrv::core::AudioNoteClipContentTimelineNode(nullptr, cues, settings, list, nullptr,
                                                                  clip_rig::beats(shape.fade));
    else
        content = new zrv::core::InstrumentNoteClipContentTimelineNode(nullptr, cues, settings, list, nullptr);
    content->initialize();
    const zrv::core::EventTiming timing{shape.at, shape.length};
    // The caller owns the returned node, and the realtime test wraps it in a unique_ptr.
    if (shape.audio)
        return new zrv::core::AudioNoteClipEventNode(nullptr, timing, {}, content, nullptr, nullptr, shape.shift);
    return new zrv::core::InstrumentNoteClipEventNode(nullptr, timing, {}, content, nullptr, nullptr);
}

// One note event as the tables spell it.
struct Note {
    // The whole sample of the event's time, without the order bits below it.
    int32_t sample = 0;
    int32_t type = 0;
    int32_t channel = 0;
    int32_t key = 0;
    float value = 0.0f;
    int32_t ramp = 0;

    // Floats are compared exactly, so expected values must be ones the code produces bit for bit.
    bool operator==(const Note&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Note.
// Failed comparisons then print fields instead of raw bytes.
inline void PrintTo(const Note& n, std::ostream* os)
{
    *os << "{@" << n.sample << " type " << n.type << " ch " << n.channel << " key " << n.key << " value " << n.value
        << " ramp " << n.ramp << "}";
}

inline std::vector<Note> notesOf(const engine::EventBuffer<engine::NoteEvent>& buffer)
{
    std::vector<Note> out;
    for (uint16_t i = 0; i < buffer.getCount(); ++i) {
        const engine::NoteEvent& e = *buffer.eventAt(i);
        // The shift drops the low 8 bits that order events within a sample: (10 << 8) + 3 becomes
        // 10. The event's noteId ends up in ramp.
        out.push_back({e.time >> 8, e.eventType, e.channel, e.key, e.value, e.noteId});
    }
    return out;
}

// Left channel of frame x of a buffer (constant buffers: their lane).
inline float left(const engine::AudioBuffer& b, int32_t x)
{
    // A constant buffer is read at index 0 whatever x is. Otherwise the channels are interleaved,
    // so frame 5's left value is at index 10.
    return b.isConstant() ? b.samples()[0] : b.samples()[2 * x];
}

} // namespace pass_rig
