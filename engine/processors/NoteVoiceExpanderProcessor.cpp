/*
 * Runs one block in two passes: the input events first change which note record is linked to which
 * voice, then each voice is rendered from its link. A note-on takes one record per stack layer
 * from a fixed pool, asks the allocator for a voice and links the two; a release frees the record
 * and, in mono, may hand the voice to a key still held. Record and voice point at each other, and
 * a voice can stay active after its note is gone, until the subclass's hook says it is no longer
 * allocated. Records without a voice stay in the active list, so a held key can sound again later.
 * Triggers and voice notes are pushed during the first pass, so the order of unlinking, triggering
 * and linking matters.
 */
#include "engine/processors/NoteVoiceExpanderProcessor.h"

#include "engine/processors/NoteWriters.h"
#include "engine/processors/ProcessorSupport.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

namespace {

// Compared with the type codes in the processor description; a description with other codes is
// refused at construction.
constexpr uint32_t kNoteCode = 12;
constexpr uint32_t kTriggerCode = 14;
constexpr uint32_t kMonoCode = 0;

// The values serve both as the position in the description's outport list and as the type argument
// of getVoiceOutport, so reordering them changes the port layout.
enum OutportType : uint32_t {
    kTriggers = 0,
    kPitch = 1,
    kVelocity = 2,
    kVolume = 3,
    kPan = 4,
    kTimbre = 5,
    kPressure = 6,
    kPitchOffset = 7,
    kVoiceNotes = 8,
    kStackIndex = 9,
    kStackPosition = 10,
};

// The curve index of an expression type 2 .. 6.
constexpr size_t curve(int32_t type) { return static_cast<size_t>(type - NoteEvent::TUNING_EXPRESSION); }

// The size is tested first, so the indexing that follows stays within the list. The stack index
// port may have either of two codes.
bool validOutports(const PortTypeList& types)
{
    if (types.size() != NoteVoiceExpanderProcessor::kOutportTypes || types[kTriggers] != kTriggerCode ||
        types[kVoiceNotes] != kNoteCode || (types[kStackIndex] != 13 && types[kStackIndex] != 24))
        return false;
    for (uint32_t type : {kPitch, kVelocity, kVolume, kPan, kTimbre, kPressure, kPitchOffset, kStackPosition})
        if (types[type] != kMonoCode)
            return false;
    return true;
}

// Called inside a comma expression in the constructor's initializer list, so a bad description
// throws before the base class is built from it.
const PortTypeList& checked(const ProcessorDescription& description)
{
    if (description.inportTypes.size() != 1 || description.inportTypes[0] != kNoteCode ||
        !validOutports(description.outportTypes))
        throw std::invalid_argument("A note voice expander takes notes and gives the eleven per-voice outputs");
    return description.outportTypes;
}

// clamp(int(v x 126 + 0.5) + 1, 1, 127); NaN counts as 0.
uint8_t velocityByte(float velocity) noexcept VANTOR_NONBLOCKING
{
    // Velocity 0.5 gives 63.5, cut to 63, plus 1 is 64; velocity 0 gives 1 and velocity 1 gives
    // 127. The result is at least 1 even for a silent velocity.
    const float scaled = velocity * 126.0f + 0.5f;
    // Written as a negated comparison because any comparison with NaN is false, which sends NaN
    // here along with negative values.
    if (!(scaled > 0.0f))
        return 1;
    // The cap at 200 comes before the cast, since converting a huge or infinite float to an
    // integer is undefined.
    return static_cast<uint8_t>(std::min(static_cast<int32_t>(std::min(scaled, 200.0f)) + 1, 127));
}

// Makes a constant buffer per-sample over `frames`.
void expand(AudioBuffer& buffer, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (!buffer.isConstant())
        return;
    // Read before the mode changes: a constant buffer keeps its value in the first sample, and the
    // fill spreads it over the block.
    const float value = buffer.samples()[0];
    buffer.mode = static_cast<int32_t>(buffer.channels);
    std::fill_n(buffer.samples(), frames, value);
}

} // namespace

// Both vectors get their final size here. Records, voices and the round-robin position refer to
// each other by raw pointer, so neither vector may be resized later.
NoteVoiceExpanderProcessor::NoteVoiceExpanderProcessor(const ProcessorDescription& description, uint16_t voiceCount)
    : PolyphonicExpanderProcessor((checked(description), description), voiceCount), mNotes(kNotes), mVoices(voiceCount)
{
    // A record is listed at most once, so this capacity covers the whole pool and the audio thread
    // can append without allocating.
    mActive.reserve(kNotes);
    for (NoteRecord& note : mNotes)
        note.curves.reset();
    // Gives each stack index port a first event of value 0, so there is a last event to carry over
    // and to compare with from the first block on.
    for (uint16_t v = 0; v < voiceCount; ++v) {
        mVoices[v].index = v;
        auto& stack = static_cast<EventOutport&>(*getVoiceOutport(kStackIndex, v));
        (void)stack.pushIntEvent(EventTime::kCarriedOver, 0);
    }
}

NoteVoiceExpanderProcessor::~NoteVoiceExpanderProcessor() = default;

void NoteVoiceExpanderProcessor::handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // An empty message leaves the settings as they are.
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    switch (id) {
    // The lower bound of 1 gives each note at least one layer. A change affects notes started
    // later; records already active keep their stack index.
    case kVoiceStacking: mStacking = std::clamp(arguments->getInt(0), 1, 5); break;
    // A value of 1 is what switches allocation and release to their monophonic paths.
    case kRequestedVoices: mRequestedVoices = std::clamp(arguments->getInt(0), 1, 64); break;
    case kSoftVoiceLimit: mSoftVoiceLimit = std::clamp(arguments->getInt(0), 1, 512); break;
    case kMonoMode: mAlternating = arguments->getValue(0) != 0; break;
    // Never clears both flags, note-on mode sets only the first, always sets both. Any other
    // number acts like the note-on mode.
    case kRetriggerMode: {
        const int32_t mode = arguments->getInt(0);
        mRetriggerOnNoteOn = mode != retrigger_never;
        mRetriggerOnRelease = mode == retrigger_always;
        break;
    }
    case kVoicePriority: mVoicePriority = arguments->getInt(0); break;
    case kLegatoGlide: mLegatoGlide = arguments->getValue(0) != 0; break;
    case kStealSameKey: mStealSameKey = arguments->getValue(0) != 0; break;
    case kStealFadeTime: mStealFadeTime = arguments->getInt(0); break;
    default: break;
    }
}

// The index is not checked here: it must be below the voice count. The key outlasts the note, and
// in mono without retriggering it stays at the last key that was triggered.
int32_t NoteVoiceExpanderProcessor::voiceKey(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    return mVoices[static_cast<size_t>(voice)].key;
}

bool NoteVoiceExpanderProcessor::voiceHasNote(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    return mVoices[static_cast<size_t>(voice)].note != nullptr;
}

// Can be true while voiceHasNote is false: the voice is then sounding out its release, or idling
// in the non-alternating mono mode.
bool NoteVoiceExpanderProcessor::voiceActive(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    return mVoices[static_cast<size_t>(voice)].active;
}

// ---- ports

AudioBuffer& NoteVoiceExpanderProcessor::audio(uint32_t type, const Voice& voice) noexcept VANTOR_NONBLOCKING
{
    return *static_cast<AudioOutport*>(getVoiceOutport(type, static_cast<uint32_t>(voice.index)))->buffer();
}

EventBufferBase& NoteVoiceExpanderProcessor::events(uint32_t type, const Voice& voice) noexcept VANTOR_NONBLOCKING
{
    return *static_cast<EventOutport*>(getVoiceOutport(type, static_cast<uint32_t>(voice.index)))->buffer();
}

// Packs the event into bytes: the key is masked to 0 .. 127, the channel to 0 .. 15, and a
// negative stack index becomes 0. The result of append is ignored.
void NoteVoiceExpanderProcessor::pushTrigger(Voice& voice, int32_t time, bool on, int32_t key, float velocity,
                                             int32_t stackIndex, int32_t channel) noexcept VANTOR_NONBLOCKING
{
    const NoteTriggerEvent trigger{time,
                                   static_cast<uint8_t>(on ? 1 : 0),
                                   static_cast<uint8_t>(key & 127),
                                   velocityByte(velocity),
                                   static_cast<uint8_t>(std::max(stackIndex, 0)),
                                   static_cast<uint8_t>(channel & 15)};
    (void)events(kTriggers, voice).append(&trigger, sizeof trigger);
}

void NoteVoiceExpanderProcessor::pushVoiceNote(Voice& voice, const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    (void)events(kVoiceNotes, voice).append(&event, sizeof event);
}

// Appends only on a change. The last event survives from block to block because process keeps it,
// so a steady index costs no new events.
void NoteVoiceExpanderProcessor::pushStackIndex(Voice& voice, int32_t stackIndex) noexcept VANTOR_NONBLOCKING
{
    auto& port = static_cast<EventOutport&>(*getVoiceOutport(kStackIndex, static_cast<uint32_t>(voice.index)));
    const EventBufferBase& buffer = *port.buffer();
    if (buffer.getCount() > 0 &&
        static_cast<const IntEvent*>(buffer.at(static_cast<uint16_t>(buffer.getCount() - 1)))->value == stackIndex)
        return;
    (void)port.pushIntEvent(0, stackIndex);
}

float NoteVoiceExpanderProcessor::stackPosition(int32_t stackIndex) const noexcept VANTOR_NONBLOCKING
{
    // Avoids a division by zero with a single layer, which sits in the centre.
    if (mStacking < 2)
        return 0.0f;
    // With three layers, indices 0, 1 and 2 give -1, 0 and 1.
    return static_cast<float>(stackIndex) / static_cast<float>(mStacking - 1) * 2.0f - 1.0f;
}

// ---- the block

int32_t NoteVoiceExpanderProcessor::process(const BlockTimeInfo* time, float glideRate) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = time->frames;
    // Must come before any event is handled, since handling appends to these same buffers.
    for (Voice& voice : mVoices) {
        events(kTriggers, voice).clear();
        events(kVoiceNotes, voice).clear();
        static_cast<EventOutport*>(getVoiceOutport(kStackIndex, static_cast<uint32_t>(voice.index)))
            ->keepLastEventOnly();
    }

    // In this mode the first voices, one per stack layer, are kept running even with no key down,
    // so the loop starts those that are not allocated.
    if (monophonic() && !mAlternating) {
        for (int32_t j = 0; j < mStacking && j < static_cast<int32_t>(mVoices.size()); ++j) {
            Voice& voice = mVoices[static_cast<size_t>(j)];
            // A voice that is being stopped is left alone; it is picked up again in a later block
            // once the hook no longer reports it as stopping.
            if (isVoiceStopping(j))
                continue;
            if (!isVoiceAllocated(j)) {
                voice.active = true;
                startVoice(j);
            }
            // An idle voice gets neutral expressions, volume 1 and the rest 0, replacing what a
            // released note left on the outputs. A note arriving later in this block overwrites
            // them when the voice is rendered.
            if (voice.note == nullptr) {
                setConstantValue(audio(kPressure, voice), 0.0f);
                setConstantValue(audio(kTimbre, voice), 0.0f);
                setConstantValue(audio(kPan, voice), 0.0f);
                setConstantValue(audio(kVolume, voice), 1.0f);
                pushStackIndex(voice, j);
                setConstantValue(audio(kStackPosition, voice), stackPosition(j));
            }
        }
    }

    const auto& input = static_cast<const EventInport&>(*mInports[0]);
    const uint16_t count = input.getEventCount();
    // Handles neighbouring events with equal times as one group. If the group has a choke, only
    // its first choke is handled and the rest is dropped: a note-on and a choke at the same time
    // start nothing.
    for (uint16_t i = 0; i < count;) {
        const int32_t groupTime = static_cast<const NoteEvent*>(input.eventAt(i))->time;
        uint16_t end = i;
        int32_t choke = -1;
        while (end < count && static_cast<const NoteEvent*>(input.eventAt(end))->time == groupTime) {
            if (choke < 0 && static_cast<const NoteEvent*>(input.eventAt(end))->eventType == NoteEvent::CHOKE)
                choke = end;
            ++end;
        }
        if (choke >= 0) {
            handleNoteEvent(*static_cast<const NoteEvent*>(input.eventAt(static_cast<uint16_t>(choke))));
        } else {
            for (uint16_t j = i; j < end; ++j)
                handleNoteEvent(*static_cast<const NoteEvent*>(input.eventAt(j)));
        }
        i = end;
    }

    // Notes without a voice are not rendered, so their curves are moved on here. A held key that
    // gets a voice back then continues with up-to-date expression values.
    for (NoteRecord* note : mActive)
        if (note->voice == nullptr)
            for (ParameterRamp& ramp : note->curves.ramps)
                ramp.advance(0, static_cast<uint32_t>(frames));

    // Counted after rendering, because renderVoice may clear the active flag of a voice that has
    // finished.
    int32_t busy = 0;
    for (Voice& voice : mVoices) {
        renderVoice(voice, time, glideRate);
        if (voice.active)
            ++busy;
    }
    return busy;
}

void NoteVoiceExpanderProcessor::addGlide(AudioBuffer& out, float& current, float target, float step,
                                          int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // Exact comparison works because the clamping below lands on the target itself. A finished
    // glide keeps a constant buffer constant.
    if (current == target) {
        if (out.isConstant()) {
            setConstantValue(out, out.samples()[0] + current);
        } else {
            for (int32_t i = 0; i < frames; ++i)
                out.samples()[i] += current;
        }
        return;
    }
    expand(out, frames);
    float* samples = out.samples();
    for (int32_t i = 0; i < frames; ++i) {
        // The clamp prevents overshoot: from 60 to 62 with step 0.75 the values are 60.75, 61.5,
        // 62. The reference carries the position into the next block.
        current = current < target ? std::min(current + step, target) : std::max(current - step, target);
        samples[i] += current;
    }
}

void NoteVoiceExpanderProcessor::renderGlide(AudioBuffer& out, float& current, float target, float step,
                                             int32_t frames) noexcept VANTOR_NONBLOCKING
{
    setConstantValue(out, 0.0f);
    addGlide(out, current, target, step, frames);
}

void NoteVoiceExpanderProcessor::renderVoice(Voice& voice, const BlockTimeInfo* time,
                                             float glideRate) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = std::min(time->frames, audio(kPitch, voice).frameCapacity);
    NoteRecord* note = voice.note;
    AudioBuffer& pitch = audio(kPitch, voice);
    AudioBuffer& offset = audio(kPitchOffset, voice);
    // The pitch starts from the note's tuning curve, or from the tuning value saved at unlinking
    // while a voice rings out. An inactive voice returns early and its outputs stay untouched.
    if (note != nullptr) {
        note->curves.ramps[curve(NoteEvent::TUNING_EXPRESSION)].render(time, pitch);
    } else if (voice.active) {
        setConstantValue(pitch, voice.heldPitch);
    } else {
        return;
    }
    // The step scales with the distance, so any interval takes the same time: 12 semitones at a
    // rate of 0.001 move 0.012 per sample and arrive after about 1000 samples.
    addGlide(pitch, voice.currentPitch, voice.targetPitch, voice.pitchDistance * glideRate, frames);
    // Measured from the last triggered key, not the target. If key 60 was triggered and a legato
    // note moves the voice to 64 without a trigger, the offset glides to 4, plus any tuning.
    if (pitch.isConstant()) {
        setConstantValue(offset, pitch.samples()[0] - static_cast<float>(voice.key));
    } else {
        offset.mode = static_cast<int32_t>(offset.channels);
        for (int32_t i = 0; i < frames; ++i)
            offset.samples()[i] = pitch.samples()[i] - static_cast<float>(voice.key);
    }
    renderGlide(audio(kVelocity, voice), voice.currentVelocity, voice.targetVelocity,
                voice.velocityDistance * glideRate, frames);

    // The voice stays active until the subclass gives it up. The expression outputs are skipped,
    // so they hold the values they were left with.
    if (note == nullptr) {
        if (!isVoiceAllocated(voice.index))
            voice.active = false;
        return;
    }
    AudioBuffer& volume = audio(kVolume, voice);
    note->curves.ramps[curve(NoteEvent::VOLUME_EXPRESSION)].render(time, volume);
    // An expression value of 0.5 comes out as 0.125.
    AudioBuffer::powerInPlace(volume, 3, frames);
    note->curves.ramps[curve(NoteEvent::PAN_EXPRESSION)].render(time, audio(kPan, voice));
    note->curves.ramps[curve(NoteEvent::TIMBRE_EXPRESSION)].render(time, audio(kTimbre, voice));
    ParameterRamp& pressureCurve = note->curves.ramps[curve(NoteEvent::PRESSURE_EXPRESSION)];
    AudioBuffer& pressure = audio(kPressure, voice);
    pressureCurve.render(time, pressure);
    // Channel pressure is added only while the note's own pressure curve is at rest, with no
    // segment queued or running.
    if (mChannelPressure > 0.0f && !pressureCurve.hasPendingSegments() && pressureCurve.remaining == 0) {
        if (pressure.isConstant()) {
            setConstantValue(pressure, pressure.samples()[0] + mChannelPressure);
        } else {
            for (int32_t i = 0; i < frames; ++i)
                pressure.samples()[i] += mChannelPressure;
        }
    }
    pushStackIndex(voice, note->stackIndex);
    setConstantValue(audio(kStackPosition, voice), stackPosition(note->stackIndex));
}

// ---- events

void NoteVoiceExpanderProcessor::handleNoteEvent(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    // Comes before the key check, because wrapped MIDI is handled whatever its key field holds.
    if (event.eventType == NoteEvent::WRAPPED_MIDI_EVENT) {
        handleWrapped(event);
        return;
    }
    if (event.key < 0 || event.key > 127)
        return;
    switch (event.eventType) {
    case NoteEvent::NOTE_ON: noteOn(event); break;
    case NoteEvent::NOTE_OFF: noteOff(event); break;
    case NoteEvent::CHOKE: choke(event); break;
    case NoteEvent::TUNING_EXPRESSION:
    case NoteEvent::VOLUME_EXPRESSION:
    case NoteEvent::PAN_EXPRESSION:
    case NoteEvent::TIMBRE_EXPRESSION:
    case NoteEvent::PRESSURE_EXPRESSION:
        // Matches by key and channel, so it reaches all stack layers of the note, and also held
        // notes that have no voice at the moment.
        for (NoteRecord* note : mActive)
            if (note->event.key == event.key && (note->event.channel & 15) == (event.channel & 15))
                feedExpression(*note, event);
        break;
    default: break;
    }
}

void NoteVoiceExpanderProcessor::feedExpression(NoteRecord& note, const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    // Event times have 8 fractional bits: 1280 is frame 5. Times below 256, negative ones
    // included, go to frame 0.
    const int32_t frame = event.time < 256 ? 0 : event.time >> 8;
    // Only the growth of the record's own counter is added to the processor's total.
    const uint64_t before = note.curves.droppedSegments;
    note.curves.set(event.eventType, frame, event.value, std::max(event.noteId, 0));
    mDroppedSegments += note.curves.droppedSegments - before;
    if (note.voice != nullptr)
        pushVoiceNote(*note.voice, event);
}

void NoteVoiceExpanderProcessor::noteOn(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    const int32_t channel = event.channel & 15;
    const int32_t key = event.key;
    // A key struck again while down or held by the pedal is released first. Release matches on key
    // and channel, so running it after startNote would end the new note too.
    if (mKeysDown.contains(channel, key) || mPedalHeld.contains(channel, key)) {
        release(event.time, channel, key, event.value);
        mKeysDown.remove(channel, key);
        mPedalHeld.remove(channel, key);
    }
    startNote(event);
    mKeysDown.add(channel, key);
}

void NoteVoiceExpanderProcessor::noteOff(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    const int32_t channel = event.channel & 15;
    const int32_t key = event.key;
    // Ignores a note-off for a key that is not down, such as one already choked.
    if (!mKeysDown.contains(channel, key))
        return;
    // With the pedal down the key only changes sets and the note sounds on until the pedal is
    // lifted.
    if (mSustain[static_cast<size_t>(channel)])
        mPedalHeld.add(channel, key);
    else
        release(event.time, channel, key, event.value);
    mKeysDown.remove(channel, key);
}

void NoteVoiceExpanderProcessor::handleWrapped(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    // The status is in the low byte and the two 7-bit data values follow: 0x7F40B0 is status 0xB0,
    // controller 64, value 127.
    const auto status = static_cast<uint32_t>(event.midiMessage & 0xff);
    const auto data1 = static_cast<int32_t>((event.midiMessage >> 8) & 0x7f);
    const auto data2 = static_cast<int32_t>((event.midiMessage >> 16) & 0x7f);
    const int32_t channel = event.channel & 15;
    if ((status & 0xf0) == 0xb0 && data1 == 64) {
        const bool down = data2 >= 64;
        bool& sustain = mSustain[static_cast<size_t>(channel)];
        // A repeated pedal state does nothing, so the held keys are released once, on the change
        // from down to up.
        if (down == sustain)
            return;
        sustain = down;
        if (!down) {
            mPedalHeld.forEachKey(channel, [&](int32_t key) { release(event.time, channel, key, 0.5f); });
            // Each channel takes two words of the set. They are cleared after the walk, since
            // release itself does not touch this set.
            mPedalHeld.words[channel * 2] = 0;
            mPedalHeld.words[channel * 2 + 1] = 0;
        }
        return;
    }
    if (status == 0xd0)
        mChannelPressure = static_cast<float>(data1) / 127.0f;
    // Pedal messages have returned above; the other wrapped messages are copied to each voice that
    // has a note.
    for (Voice& voice : mVoices)
        if (voice.note != nullptr)
            pushVoiceNote(voice, event);
}

// Releases the named key, then stops each active voice whatever its key. Records of other keys
// lose their voice but stay active until their own release.
void NoteVoiceExpanderProcessor::choke(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    const int32_t channel = event.channel & 15;
    mKeysDown.remove(channel, event.key);
    mPedalHeld.remove(channel, event.key);
    release(event.time, channel, event.key, 0.0f);
    for (Voice& voice : mVoices) {
        if (!voice.active)
            continue;
        stopVoice(event.time, voice.index);
        if (voice.note != nullptr)
            unlink(voice);
    }
}

// ---- notes and voices

bool NoteVoiceExpanderProcessor::shouldGlide(bool legato) const noexcept VANTOR_NONBLOCKING
{
    // Overrides both other conditions. Otherwise legato notes glide, and detached ones do so only
    // when the legato-only setting is off.
    if (mNoGlide)
        return false;
    return legato || !mLegatoGlide;
}

// Starts one record and one voice per stack layer. The glide origin is settled on the first layer
// and shared by the others.
void NoteVoiceExpanderProcessor::startNote(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    const int32_t key = event.key;
    const int32_t channel = event.channel & 15;
    float origin = static_cast<float>(key);
    bool firstSounding = false;
    for (int32_t i = 0; i < mStacking; ++i) {
        // When the pool is used up, the remaining layers are dropped while those already started
        // play on.
        const auto free = std::find_if(mNotes.begin(), mNotes.end(), [](const NoteRecord& n) { return !n.inUse; });
        if (free == mNotes.end())
            return;
        NoteRecord& note = *free;
        note.event = event;
        note.inUse = true;
        note.stackIndex = i;
        note.voice = nullptr;
        note.curves.reset();
        base::core::appendWithinCapacity(mActive, &note); // room for every record

        bool sounding = false;
        Voice* voice = allocate(event.time, note, false, sounding);
        if (voice == nullptr) {
            freeRecord(note);
            continue;
        }
        if (i == 0)
            firstSounding = sounding;
        // Later layers would find the first layer's new voice and report it as sounding, so the
        // state seen before this note began is used.
        const bool wasSounding = i == 0 ? sounding : firstSounding;
        bool originSet = false;
        // Takes the pitch the voice has reached, even in mid-glide, so the new glide starts
        // without a jump. assignVoice overwrites it below.
        if (i == 0 && monophonic() && sounding) {
            origin = voice->currentPitch;
            mLastPitch = voice->currentPitch;
            originSet = true;
        }
        // Saved now because unlinking and assigning change both facts.
        const bool hadNote = voice->note != nullptr;
        const bool activeWithNote = voice->active && hadNote;
        note.voice = voice;
        startVoice(voice->index);
        // The off goes out before the on at the same time and carries the old key and stack index,
        // so it has to precede both the unlink and the key change.
        if (wasSounding && (!monophonic() || mRetriggerOnNoteOn)) {
            const int32_t oldStack = hadNote ? voice->note->stackIndex : 0;
            pushTrigger(*voice, event.time, false, voice->key, event.value, oldStack, channel);
            pushVoiceNote(*voice, NoteEvent(event.time, channel, voice->key, NoteEvent::NOTE_OFF, event.value, 0));
        }
        // The replaced note's record stays in the active list without a voice, which makes it a
        // candidate to return to in mono.
        if (hadNote && voice->note != &note)
            unlink(*voice);
        if (!sounding || !monophonic() || mRetriggerOnNoteOn) {
            voice->key = key;
            pushTrigger(*voice, event.time, true, key, event.value, i, channel);
            pushVoiceNote(*voice, event);
        }
        if (i == 0 && !originSet) {
            // A last pitch of -1 means no note has set one yet, so the first note starts at its
            // own key.
            origin = mLastPitch == -1.0f ? static_cast<float>(key) : mLastPitch;
            mLastPitch = static_cast<float>(key);
        }
        assignVoice(*voice, note, origin, shouldGlide(sounding) || activeWithNote);
    }
}

void NoteVoiceExpanderProcessor::assignVoice(Voice& voice, NoteRecord& note, float origin,
                                             bool glide) noexcept VANTOR_NONBLOCKING
{
    const auto key = static_cast<float>(note.event.key);
    // Stealing compares these stamps to find the oldest voice.
    voice.stamp = mAllocationCounter++;
    voice.note = &note;
    note.voice = &voice;
    voice.channel = note.event.channel & 15;
    voice.targetPitch = key;
    voice.currentPitch = glide ? origin : key;
    // Uses the start pitch chosen just above: an origin of 60 and key 67 give a distance of 7,
    // without a glide it is 0.
    voice.pitchDistance = std::abs(key - voice.currentPitch);
    voice.targetVelocity = note.event.value;
    if (!glide)
        voice.currentVelocity = note.event.value;
    voice.velocityDistance = std::abs(voice.targetVelocity - voice.currentVelocity);
    voice.heldPitch = 0.0f;
    voice.active = true;
}

void NoteVoiceExpanderProcessor::unlink(Voice& voice) noexcept VANTOR_NONBLOCKING
{
    NoteRecord* note = voice.note;
    if (note == nullptr)
        return;
    voice.heldPitch = note->curves.ramps[curve(NoteEvent::TUNING_EXPRESSION)].value;
    // The record may already point to another voice; then that link is kept.
    if (note->voice == &voice)
        note->voice = nullptr;
    voice.note = nullptr;
}

void NoteVoiceExpanderProcessor::detachNote(Voice& voice) noexcept VANTOR_NONBLOCKING
{
    NoteRecord* note = voice.note;
    if (note == nullptr)
        return;
    // Empties the ring so that no queued segment runs after the release.
    for (ParameterRamp& ramp : note->curves.ramps) {
        ramp.readIndex = 0;
        ramp.writeIndex = 0;
    }
    setConstantValue(audio(kPressure, voice), note->curves.ramps[curve(NoteEvent::PRESSURE_EXPRESSION)].value);
    setConstantValue(audio(kTimbre, voice), note->curves.ramps[curve(NoteEvent::TIMBRE_EXPRESSION)].value);
    setConstantValue(audio(kVolume, voice), note->curves.ramps[curve(NoteEvent::VOLUME_EXPRESSION)].value);
    setConstantValue(audio(kPan, voice), note->curves.ramps[curve(NoteEvent::PAN_EXPRESSION)].value);
    unlink(voice);
}

// The voice must be unlinked first, or it would keep pointing to a record that the next note may
// reuse. Erasing keeps the remaining records in starting order.
void NoteVoiceExpanderProcessor::freeRecord(NoteRecord& note) noexcept VANTOR_NONBLOCKING
{
    note.inUse = false;
    note.stackIndex = -1;
    note.voice = nullptr;
    const auto it = std::find(mActive.begin(), mActive.end(), &note);
    if (it != mActive.end())
        mActive.erase(it);
}

NoteVoiceExpanderProcessor::Voice* NoteVoiceExpanderProcessor::nextFreeVoice() noexcept VANTOR_NONBLOCKING
{
    if (mVoices.empty())
        return nullptr;
    for (Voice& voice : mVoices) {
        if (!voice.active) {
            mRoundRobin = &voice;
            return &voice;
        }
    }
    // With all voices active it takes the one after the last choice, wrapping from the last index
    // to 0. That voice may still hold a note, which the caller has to unlink.
    const size_t next = mRoundRobin == nullptr ? 0 : (static_cast<size_t>(mRoundRobin->index) + 1) % mVoices.size();
    mRoundRobin = &mVoices[next];
    return mRoundRobin;
}

NoteVoiceExpanderProcessor::Voice* NoteVoiceExpanderProcessor::allocate(int32_t time, const NoteRecord& note,
                                                                        bool forRelease,
                                                                        bool& sounding) noexcept VANTOR_NONBLOCKING
{
    sounding = false;
    const int32_t key = note.event.key;
    const int32_t stack = note.stackIndex;
    if (!monophonic()) {
        int32_t playing = 0;
        for (Voice& voice : mVoices) {
            if (!voice.active)
                continue;
            if (isVoicePlaying(voice.index))
                ++playing;
            // Layers of one chord of stacked voices share a key, so the stack index must match
            // too; otherwise the second layer would steal the first.
            if (mStealSameKey && voice.key == key && (voice.note == nullptr || voice.note->stackIndex == stack)) {
                stopVoice(time, voice.index);
                unlink(voice);
            } else if (voice.note != nullptr) {
                sounding = true;
            }
        }
        // The extra 1 makes room for the new voice: with a limit of 4, four playing voices cost
        // one steal and three cost none. Voices without a note go first, oldest stamp first. The
        // hook is asked again each round, so stopVoice must end a voice's playing state, or the
        // same voice is chosen again.
        for (int32_t steals = playing - mSoftVoiceLimit + 1; steals > 0; --steals) {
            Voice* oldest = nullptr;
            for (Voice& voice : mVoices)
                if (isVoicePlaying(voice.index) && voice.note == nullptr &&
                    (oldest == nullptr || voice.stamp < oldest->stamp))
                    oldest = &voice;
            if (oldest == nullptr)
                for (Voice& voice : mVoices)
                    if (isVoicePlaying(voice.index) && (oldest == nullptr || voice.stamp < oldest->stamp))
                        oldest = &voice;
            if (oldest == nullptr)
                break;
            stopVoice(time, oldest->index);
            unlink(*oldest);
        }
        return nextFreeVoice();
    }
    const bool retrigger = forRelease ? mRetriggerOnRelease : mRetriggerOnNoteOn;
    for (Voice& voice : mVoices) {
        if (voice.note != nullptr)
            sounding = true;
        // Reuses the voice of this layer, or one that is only ringing out. In alternating mode it
        // is stopped instead and stays flagged active, so nextFreeVoice prefers a different one.
        if (voice.active && (retrigger || voice.note == nullptr) &&
            (voice.note == nullptr || voice.note->stackIndex == stack)) {
            if (!mAlternating)
                return &voice;
            stopVoice(time, voice.index);
            unlink(voice);
        }
    }
    // Without retriggering, the voice that holds this layer is taken over as it is, which makes
    // the change legato.
    if (!retrigger)
        for (Voice& voice : mVoices)
            if (voice.note != nullptr && voice.note->stackIndex == stack)
                return &voice;
    return nextFreeVoice();
}

void NoteVoiceExpanderProcessor::release(int32_t time, int32_t channel, int32_t key,
                                         float velocity) noexcept VANTOR_NONBLOCKING
{
    // Records leave the active list as they are released: walk from the end.
    for (size_t n = mActive.size(); n-- > 0;) {
        if (n >= mActive.size())
            continue;
        NoteRecord& note = *mActive[n];
        if (note.event.key != key || (note.event.channel & 15) != channel)
            continue;
        Voice* voice = note.voice;
        const bool sounding = voice != nullptr && voice->active && voice->note != nullptr;
        bool lastPitchSet = false;
        if (sounding && monophonic()) {
            mLastPitch = voice->currentPitch;
            lastPitchSet = true;
        }
        // Copied because freeRecord resets the field. Freeing also has to come before the search
        // below.
        const int32_t stack = note.stackIndex;
        if (voice != nullptr && voice->note == &note)
            detachNote(*voice);
        freeRecord(note);

        // Mono falls back to the highest held key of the same layer that has no voice: with 60, 67
        // and 64 waiting, 67 is taken. Among equal keys the latest started wins.
        NoteRecord* fallback = nullptr;
        if (monophonic())
            for (NoteRecord* other : mActive)
                if (other->voice == nullptr && other->stackIndex == stack &&
                    (fallback == nullptr || other->event.key >= fallback->event.key))
                    fallback = other;

        // When a held key takes over without retriggering, no off is sent and the gate stays open.
        if (sounding && (fallback == nullptr || !monophonic() || mRetriggerOnRelease)) {
            pushTrigger(*voice, time, false, 0, velocity, stack, channel);
            pushVoiceNote(*voice, NoteEvent(time, channel, key, NoteEvent::NOTE_OFF, velocity, 0));
        }
        if (fallback == nullptr)
            continue;
        const bool retrigger = !monophonic() || mRetriggerOnRelease;
        Voice* target = voice;
        if (retrigger) {
            bool unused = false;
            target = allocate(time, *fallback, true, unused);
            if (target != nullptr)
                startVoice(target->index);
        }
        // Without retriggering, the target is the released note's own voice, so a note that had
        // none ends here.
        if (target == nullptr)
            continue;
        const NoteEvent& f = fallback->event;
        if (retrigger) {
            pushTrigger(*target, time, true, f.key, f.value, fallback->stackIndex, f.channel);
            pushVoiceNote(*target, NoteEvent(time, f.channel & 15, f.key, NoteEvent::NOTE_ON, f.value, 0));
            target->key = f.key;
        }
        float origin = 0.0f;
        if (lastPitchSet) {
            origin = voice->currentPitch;
        } else {
            origin = mLastPitch == -1.0f ? static_cast<float>(f.key) : mLastPitch;
            mLastPitch = static_cast<float>(f.key);
        }
        // A fallback counts as legato, so it glides from the pitch reached unless gliding is
        // switched off altogether.
        assignVoice(*target, *fallback, origin, shouldGlide(true));
    }
}

} // namespace engine
