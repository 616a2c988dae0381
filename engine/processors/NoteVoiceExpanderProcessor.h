// Turns one note stream into per-voice control signals for a polyphonic
// instrument: which voice plays which note (stacking, polyphonic allocation
// with a soft voice limit and stealing, two monophonic modes with retrigger
// and fall-back to held keys, the sustain pedal), the glided pitch and
// velocity, and each note's expressions.
//
// Inport 0 carries note events. Per voice and outport type (index = type x
// voices + voice): 0 gate triggers, 1 pitch (semitones), 2 velocity, 3 the
// volume expression cubed, 4 pan, 5 timbre, 6 pressure (plus the channel
// pressure while the note's own is idle), 7 pitch offset from the voice's
// key, 8 the voice's note events, 9 its stack index (integer events), 10
// its stack position (-1 .. 1). The subclass (the voice atom) runs the
// voices: it implements the five hooks and calls process from its callback
// with its glide rate.
//
// Note events of a key outside 0 .. 127 (other than wrapped MIDI) are
// dropped. At most 128 notes sound; further note-ons are dropped. An
// expression segment that does not fit its note's ring is dropped and
// counted.
//
// Built on the model thread; messages, process and the hooks on the audio
// thread.
#pragma once

#include "engine/processors/NoteExpressionRamps.h"
#include "engine/processors/PolyphonicProcessors.h"

#include <array>
#include <vector>

namespace engine {

class AudioBuffer;
struct BlockTimeInfo;

class NoteVoiceExpanderProcessor : public PolyphonicExpanderProcessor {
public:
    static constexpr int32_t kNotes = 128;
    static constexpr uint32_t kOutportTypes = 11;

    enum Setting : int32_t {
        kVoiceStacking = 0,
        kRequestedVoices = 1,
        kSoftVoiceLimit = 2,
        kMonoMode = 3,
        kRetriggerMode = 4,
        kVoicePriority = 5,
        kLegatoGlide = 6,
        kStealSameKey = 7,
        kStealFadeTime = 8,
    };
    enum RetriggerMode : int32_t { retrigger_never = 0, retrigger_on_note_on = 1, retrigger_always = 2 };

    // std::invalid_argument unless inport 0 takes notes and the outports
    // are the eleven types above.
    NoteVoiceExpanderProcessor(const ProcessorDescription& description, uint16_t voiceCount);
    ~NoteVoiceExpanderProcessor() override;

    // Settings 0 .. 8 from the first argument (an int; 3, 6 and 7 are true
    // when it is not 0, a bool or an int).
    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // The block's work; glideRate = 1 / (glide time x sample rate). Answers
    // the voices that hold a note or are still busy after it.
    int32_t process(const BlockTimeInfo* time, float glideRate) noexcept VANTOR_NONBLOCKING;
    void handleNoteEvent(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    // Set by the subclass each block: the glide time is at its minimum.
    void setNoGlide(bool noGlide) noexcept VANTOR_NONBLOCKING { mNoGlide = noGlide; }

    int32_t stacking() const noexcept VANTOR_NONBLOCKING { return mStacking; }
    int32_t requestedVoices() const noexcept VANTOR_NONBLOCKING { return mRequestedVoices; }
    int32_t stealFadeTime() const noexcept VANTOR_NONBLOCKING { return mStealFadeTime; }
    int32_t voicePriority() const noexcept VANTOR_NONBLOCKING { return mVoicePriority; }
    int32_t softVoiceLimit() const noexcept VANTOR_NONBLOCKING { return mSoftVoiceLimit; }
    bool alternating() const noexcept VANTOR_NONBLOCKING { return mAlternating; }
    bool retriggerOnNoteOn() const noexcept VANTOR_NONBLOCKING { return mRetriggerOnNoteOn; }
    bool retriggerOnRelease() const noexcept VANTOR_NONBLOCKING { return mRetriggerOnRelease; }
    bool legatoGlide() const noexcept VANTOR_NONBLOCKING { return mLegatoGlide; }
    bool stealSameKey() const noexcept VANTOR_NONBLOCKING { return mStealSameKey; }
    bool noGlide() const noexcept VANTOR_NONBLOCKING { return mNoGlide; }
    // The key a voice plays, and whether it has a note.
    int32_t voiceKey(int32_t voice) const noexcept VANTOR_NONBLOCKING;
    bool voiceHasNote(int32_t voice) const noexcept VANTOR_NONBLOCKING;
    bool voiceActive(int32_t voice) const noexcept VANTOR_NONBLOCKING;
    // Expression segments dropped because a note's ring was full.
    uint64_t droppedSegments() const noexcept VANTOR_NONBLOCKING { return mDroppedSegments; }

protected:
    virtual void startVoice(int32_t voice) noexcept VANTOR_NONBLOCKING = 0;
    virtual void stopVoice(int32_t time, int32_t voice) noexcept VANTOR_NONBLOCKING = 0;
    virtual bool isVoiceStopping(int32_t voice) const noexcept VANTOR_NONBLOCKING = 0;
    virtual bool isVoiceAllocated(int32_t voice) const noexcept VANTOR_NONBLOCKING = 0;
    virtual bool isVoicePlaying(int32_t voice) const noexcept VANTOR_NONBLOCKING = 0;

private:
    struct Voice;
    struct NoteRecord {
        NoteEvent event;
        Voice* voice = nullptr;
        bool inUse = false;
        int32_t stackIndex = -1;
        NoteExpressionRamps curves;
    };
    struct Voice {
        NoteRecord* note = nullptr;
        int32_t index = 0;
        int32_t key = 60;
        int32_t channel = 0;
        int32_t stamp = 0;
        float currentPitch = 60.0f;
        float targetPitch = 60.0f;
        float pitchDistance = 0.0f;
        float currentVelocity = 0.0f;
        float targetVelocity = 0.0f;
        float velocityDistance = 0.0f;
        float heldPitch = 0.0f;
        bool active = false;
    };

    bool monophonic() const noexcept VANTOR_NONBLOCKING { return mRequestedVoices == 1; }
    bool shouldGlide(bool legato) const noexcept VANTOR_NONBLOCKING;
    void noteOn(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void noteOff(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void startNote(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    // Releases every active note of the key and channel.
    void release(int32_t time, int32_t channel, int32_t key, float velocity) noexcept VANTOR_NONBLOCKING;
    Voice* allocate(int32_t time, const NoteRecord& note, bool forRelease, bool& sounding) noexcept VANTOR_NONBLOCKING;
    Voice* nextFreeVoice() noexcept VANTOR_NONBLOCKING;
    void assignVoice(Voice& voice, NoteRecord& note, float origin, bool glide) noexcept VANTOR_NONBLOCKING;
    // Unlinks the voice's note, keeping its pitch as the held pitch.
    void unlink(Voice& voice) noexcept VANTOR_NONBLOCKING;
    // unlink, with the note's segments cleared and its current expression
    // values left on the voice's outputs.
    void detachNote(Voice& voice) noexcept VANTOR_NONBLOCKING;
    void freeRecord(NoteRecord& note) noexcept VANTOR_NONBLOCKING;
    void feedExpression(NoteRecord& note, const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void handleWrapped(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void choke(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;

    void pushTrigger(Voice& voice, int32_t time, bool on, int32_t key, float velocity, int32_t stackIndex,
                     int32_t channel) noexcept VANTOR_NONBLOCKING;
    void pushVoiceNote(Voice& voice, const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void pushStackIndex(Voice& voice, int32_t stackIndex) noexcept VANTOR_NONBLOCKING;
    float stackPosition(int32_t stackIndex) const noexcept VANTOR_NONBLOCKING;
    AudioBuffer& audio(uint32_t type, const Voice& voice) noexcept VANTOR_NONBLOCKING;
    EventBufferBase& events(uint32_t type, const Voice& voice) noexcept VANTOR_NONBLOCKING;
    // out += the glide from current towards target (a constant when they meet).
    static void addGlide(AudioBuffer& out, float& current, float target, float step,
                         int32_t frames) noexcept VANTOR_NONBLOCKING;
    static void renderGlide(AudioBuffer& out, float& current, float target, float step,
                            int32_t frames) noexcept VANTOR_NONBLOCKING;
    void renderVoice(Voice& voice, const BlockTimeInfo* time, float glideRate) noexcept VANTOR_NONBLOCKING;

    std::vector<NoteRecord> mNotes;
    std::vector<Voice> mVoices;
    std::vector<NoteRecord*> mActive; // in the order notes started
    HeldNoteSet mKeysDown;
    HeldNoteSet mPedalHeld;
    std::array<bool, 16> mSustain{};
    float mLastPitch = -1.0f;
    Voice* mRoundRobin = nullptr;
    int32_t mAllocationCounter = 0;
    float mChannelPressure = 0.0f;
    bool mNoGlide = false;
    uint64_t mDroppedSegments = 0;

    int32_t mStacking = 1;
    int32_t mRequestedVoices = 1;
    int32_t mSoftVoiceLimit = 1;
    bool mAlternating = false;
    bool mRetriggerOnNoteOn = true;
    bool mRetriggerOnRelease = true;
    int32_t mVoicePriority = 1;
    bool mLegatoGlide = false;
    bool mStealSameKey = true;
    int32_t mStealFadeTime = 10;
};

} // namespace engine
