/*
 * Turns note events into up to kLayers sounding sample layers and mixes them into one audio
 * output. Each block, process settles the resource, the scrub flag and the layers' ranges first,
 * then walks the note events, rendering the frames between them with renderRange and starting
 * layers with startNote. The held values (resource, mode, one-shot, scrub, zone index, parameter
 * sums) carry over between blocks, so the order inside process matters. Playing events are pushed
 * only when the state flips, while position, zone and parameters go out as one constant per block.
 */
#include "engine/model/common_atoms/sampling/SamplePlayerProcessor.h"

#include "engine/model/common_atoms/sampling/SamplePlayerAtom.h"

#include "engine/model/core/sampling/SamplerResourceNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"

#include <algorithm>
#include <cstring>

namespace zrv::common_atoms {

namespace {

constexpr uint32_t kPlayerPointerCode = 27;
constexpr uint32_t kPlayerNoteCode = 14;
constexpr uint32_t kPlayerBoolCode = 25;

// What each inport must be to be read: 0 audio, else the event codes.
enum class PlayerExpect { AUDIO, POINTER, NOTES, INT, BOOL };
// Indexed by inport number: 0 is the pointer, 1 the notes, 7 and 13 integers, 11 the bool, the
// rest audio. The constructor picks its downcast from this table, so an entry must change together
// with the inport it describes.
constexpr PlayerExpect kPlayerExpected[SamplePlayerProcessor::INPORTS] = {
    PlayerExpect::POINTER, PlayerExpect::NOTES, PlayerExpect::AUDIO, PlayerExpect::AUDIO, PlayerExpect::AUDIO,
    PlayerExpect::AUDIO,   PlayerExpect::AUDIO, PlayerExpect::INT,   PlayerExpect::AUDIO, PlayerExpect::AUDIO,
    PlayerExpect::AUDIO,   PlayerExpect::BOOL,  PlayerExpect::AUDIO, PlayerExpect::INT,   PlayerExpect::AUDIO,
    PlayerExpect::AUDIO,   PlayerExpect::AUDIO};

bool fitsPlayerPort(PlayerExpect expect, uint32_t code) noexcept
{
    switch (expect) {
    case PlayerExpect::AUDIO: return code <= 3;
    case PlayerExpect::POINTER: return code == kPlayerPointerCode;
    case PlayerExpect::NOTES: return code == kPlayerNoteCode;
    case PlayerExpect::INT: return engine::kIntegerValuePort.matches(code);
    case PlayerExpect::BOOL: return code == kPlayerBoolCode;
    }
    return false;
}

// Copies the record out of the port's storage, which avoids any alignment or aliasing demand on
// it. The caller keeps index below getEventCount() and names the T that belongs to the port's
// event code.
template <typename T>
T playerEvent(const engine::EventInport& port, uint16_t index) noexcept VANTOR_NONBLOCKING
{
    T record{};
    std::memcpy(&record, port.eventAt(index), sizeof(T));
    return record;
}

// The integer part of v, held to [0, 127]; NaN gives 0.
int32_t playerSelect(float v) noexcept VANTOR_NONBLOCKING
{
    // The input is scaled first: 0.5 becomes 63.5 and selects 63, while 1.0 and above select 127.
    const double scaled = static_cast<double>(v) * 127.0;
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 127.0 ? 127 : static_cast<int32_t>(scaled);
}

} // namespace

SamplePlayerProcessor::SamplePlayerProcessor(const engine::ProcessorDescription& description)
    : SamplePlayerProcessor(description, SamplePlayerOptions{})
{
}

SamplePlayerProcessor::SamplePlayerProcessor(const engine::ProcessorDescription& description,
                                             const SamplePlayerOptions& options)
{
    for (int32_t i = 0; i < kLayers; ++i) {
        LayerPrimeLocation* location =
            options.makePrimeLocation ? options.makePrimeLocation() : ModelThreadPrimeLocation::create();
        // The layer takes over the location. A non-zero seed is offset by the layer index, so a
        // seed of 5 gives 5, 6, 7 and so on: repeatable, yet different in each layer. Zero is
        // passed on unchanged, as it asks for a random seed.
        mLayers[static_cast<size_t>(i)] =
            std::make_unique<SamplePlayerLayer>(location, options.seed == 0 ? 0 : options.seed + i);
    }
    setup(description);
    for (uint32_t i = 0; i < INPORTS && i < description.inportTypes.size(); ++i) {
        const uint32_t code = description.inportTypes[i];
        engine::Inport* port = i < mInports.size() ? mInports[i].get() : nullptr;
        // A port that is missing or of another type leaves its slot unset; input() then reads as
        // zero and the event readers find no events.
        if (!port || !fitsPlayerPort(kPlayerExpected[i], code))
            continue;
        if (kPlayerExpected[i] == PlayerExpect::AUDIO)
            mAudio[i] = static_cast<engine::AudioInport*>(port);
        else
            mEvents[i] = static_cast<const engine::EventInport*>(port);
    }
    // setPlaying pushes changes only, so this first event is what gives readers a state before any
    // note has played.
    if (mOutports.size() > PLAYING && mOutports[PLAYING])
        static_cast<engine::EventOutport&>(*mOutports[PLAYING]).pushBoolEvent(0, false);
    if (const auto* atom = dynamic_cast<const SamplePlayerAtom*>(description.atom))
        mOversampled = atom->getModuleOversampling();
    for (auto& layer : mLayers)
        layer->setOversampled(mOversampled);
}

SamplePlayerProcessor::~SamplePlayerProcessor() = default;

void SamplePlayerProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kOversamplingMessage || !arguments || arguments->getCount() < 1)
        return;
    // The flag sets the input index, the frame limit and the floats cleared here, and the output
    // width in the layers. Both copies must change together or the two sides would disagree on the
    // buffer layout.
    mOversampled = arguments->getBool(0);
    for (auto& layer : mLayers)
        layer->setOversampled(mOversampled);
}

engine::ProcessCallback SamplePlayerProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&SamplePlayerProcessor::process>(this);
}

void SamplePlayerProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    for (auto& layer : mLayers)
        layer->stop();
    if (mPlaying) {
        static_cast<engine::EventOutport&>(*mOutports[PLAYING]).pushBoolEvent(0, false);
        mPlaying = false;
    }
    engine::DynamicPortsProcessor::deactivate();
}

LayerInput SamplePlayerProcessor::input(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    const engine::AudioBuffer* buffer = mAudio[index] ? mAudio[index]->buffer() : nullptr;
    if (!buffer || buffer->frameCapacity < 1)
        return LayerInput::zero();
    // The buffer's mode serves as the stride, so a per-frame buffer yields the first channel of
    // each frame. The last index keeps reads inside the buffer.
    return LayerInput{buffer->samples(), buffer->mode, buffer->frameCapacity - 1};
}

// Value in force at a given time: the last event not later than it, or held if there is none.
// Events must be in time order, since the scan stops at the first later one. With 0 held and
// events 1 at time 0 and 2 at time 2560, a note at time 1280 gets 1.
int32_t SamplePlayerProcessor::intAt(uint32_t index, int32_t time, int32_t held) const noexcept VANTOR_NONBLOCKING
{
    const engine::EventInport* port = mEvents[index];
    const uint16_t count = port ? port->getEventCount() : 0;
    int32_t value = held;
    for (uint16_t i = 0; i < count; ++i) {
        const auto event = playerEvent<engine::IntEvent>(*port, i);
        if (event.time > time)
            break;
        value = event.value;
    }
    return value;
}

void SamplePlayerProcessor::setPlaying(bool playing, int32_t time) noexcept VANTOR_NONBLOCKING
{
    if (mPlaying == playing)
        return;
    static_cast<engine::EventOutport&>(*mOutports[PLAYING]).pushBoolEvent(time, playing);
    mPlaying = playing;
}

void SamplePlayerProcessor::writeConstant(uint32_t outport, float value) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* buffer = static_cast<engine::AudioOutport&>(*mOutports[outport]).buffer();
    if (!buffer)
        return;
    const float frame[2] = {value, value};
    engine::AudioBuffer::setConstantFrame(*buffer, frame);
}

void SamplePlayerProcessor::releaseLayers() noexcept VANTOR_NONBLOCKING
{
    for (auto& layer : mLayers)
        layer->release();
}

void SamplePlayerProcessor::startNote(const engine::NoteTriggerEvent& trigger, int32_t frame,
                                      double rate) noexcept VANTOR_NONBLOCKING
{
    // Oversampled audio inputs carry four values per engine frame, so frame 10 is read at index
    // 40.
    const int32_t index = frame * (mOversampled ? 4 : 1);
    LayerNote note;
    note.key = static_cast<int8_t>(trigger.key);
    const int32_t velocity = static_cast<int8_t>(trigger.velocity);
    const int32_t hold = static_cast<int8_t>(trigger.stackIndex);
    const int32_t select = playerSelect(input(SELECT).at(index));
    note.startOffset = static_cast<double>(input(START_OFFSET).at(index));
    note.loopStartOffset = static_cast<double>(input(LOOP_START_OFFSET).at(index));
    note.loopLength = static_cast<double>(input(LOOP_LENGTH).at(index));
    // Only NaN is replaced; infinities pass through. The offsets above go on unfiltered.
    note.speed = static_cast<double>(finiteOr(input(SPEED).at(index), 0.0f));
    note.fadeIn = static_cast<double>(finiteOr(input(FADE_IN).at(index), 0.0f));
    note.fadeOut = static_cast<double>(finiteOr(input(FADE_OUT).at(index), 0.0f));
    note.mode = intAt(MODE, trigger.time, mMode);
    note.oneShot = intAt(ONE_SHOT, trigger.time, mOneShot);
    note.scrub = mScrub;

    mParameterSums[0] = mParameterSums[1] = mParameterSums[2] = 0.0;
    // Scrubbing starts no one-shot notes. The sums are already cleared by now, but layers that
    // sound from an earlier note play on.
    if (mScrub && note.oneShot == 1)
        return;
    int32_t started = 0;
    mResource->forEachSample(note.key, velocity, select, hold, [&](const zrv::core::SoundingSample& sample) noexcept {
        // The sums take in every matching sample, even those beyond the last layer. Gains 0.5 and
        // 0.25 with parameters 0.8 and 0.4 add up to 0.5.
        mParameterSums[0] += static_cast<double>(sample.gain) * sample.parameter1;
        mParameterSums[1] += static_cast<double>(sample.gain) * sample.parameter2;
        mParameterSums[2] += static_cast<double>(sample.gain) * sample.parameter3;
        if (started < kLayers) {
            LayerNote layerNote = note;
            layerNote.gain = sample.gain;
            mLayers[static_cast<size_t>(started)]->start(rate, layerNote, sample.data);
            if (started == 0)
                mZoneIndex = static_cast<float>(sample.zoneIndex);
        }
        ++started;
    });
    if (started > 0)
        setPlaying(true, trigger.time);
}

void SamplePlayerProcessor::renderRange(int32_t from, int32_t to, float* out,
                                        const LayerInputs& inputs) noexcept VANTOR_NONBLOCKING
{
    bool rendered = false;
    for (auto& layer : mLayers) {
        float position = 0.0f;
        // The first layer that sounds overwrites the range and later ones add to it, so the buffer
        // needs no clearing beforehand. The last sounding layer supplies the position.
        if (layer->render(mScrub, from, to, out, &position, inputs, rendered)) {
            rendered = true;
            mPosition = position;
        }
    }
    if (rendered)
        return;
    // Nothing sounded, so playing ends at the start of this range, and the untouched output must
    // be zeroed here.
    setPlaying(false, engine::EventTime::fromSampleOffset(from));
    const int32_t floats = mOversampled ? 8 : 2;
    std::fill(out + static_cast<ptrdiff_t>(from) * floats, out + static_cast<ptrdiff_t>(to) * floats, 0.0f);
}

void SamplePlayerProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    auto& playing = static_cast<engine::EventOutport&>(*mOutports[PLAYING]);
    playing.keepLastEventOnly();

    const engine::EventInport* resourcePort = mEvents[RESOURCE];
    zrv::core::SamplerResourceData* resource = mResource;
    if (resourcePort && resourcePort->getEventCount() > 0)
        resource = static_cast<zrv::core::SamplerResourceData*>(
            playerEvent<engine::PointerEvent<void>>(*resourcePort, resourcePort->getEventCount() - 1).pointer);
    // Sending the same pointer again does not cut the sound. For a new one, detach is needed as
    // well as release, because a released layer would go on sounding from its stream.
    if (resource != mResource) {
        mResource = resource;
        for (auto& layer : mLayers) {
            layer->detach();
            layer->release();
        }
    }

    // The mode and one-shot values the next block starts from.
    const auto holdValues = [&] {
        mMode = intAt(MODE, INT32_MAX, mMode);
        mOneShot = intAt(ONE_SHOT, INT32_MAX, mOneShot);
    };

    if (!mResource) {
        setPlaying(false, 0);
        for (uint32_t port : {SOUND, POSITION, ZONE_INDEX, PARAMETER_1, PARAMETER_2, PARAMETER_3})
            writeConstant(port, 0.0f);
        holdValues();
        return;
    }

    // The last scrub event governs the whole block, whatever its time. It is settled before
    // updateForBlock and the choice of the speed input, which both depend on it.
    if (const engine::EventInport* scrub = mEvents[SCRUB]; scrub && scrub->getEventCount() > 0)
        mScrub = playerEvent<engine::BoolEvent>(*scrub, scrub->getEventCount() - 1).value != 0;
    const double startOffset = static_cast<double>(input(START_OFFSET).at(0));
    const double loopStartOffset = static_cast<double>(input(LOOP_START_OFFSET).at(0));
    const double loopLength = static_cast<double>(input(LOOP_LENGTH).at(0));
    for (auto& layer : mLayers)
        layer->updateForBlock(mScrub, startOffset, loopStartOffset, loopLength);

    engine::AudioBuffer& out = *static_cast<engine::AudioOutport&>(*mOutports[SOUND]).buffer();
    // The path without a resource writes this output as a constant, so the mode is set back before
    // single frames are written.
    out.mode = static_cast<int32_t>(out.channels);
    const int32_t sub = mOversampled ? 4 : 1;
    // Capacity counts oversampled frames: 512 of them hold 128 engine frames.
    const int32_t frames = std::clamp(time->frames, 0, out.frameCapacity / sub);
    const LayerInputs inputs{input(PITCH),        input(KEY_PITCH), input(mScrub ? START_OFFSET : SPEED),
                             input(GRAIN_LENGTH), input(JITTER),    input(GRAIN_RATIO)};
    // Position falls back to 0 in a block where no layer sounds; the zone index and sums keep the
    // last note's values.
    mPosition = 0.0f;

    const engine::EventInport* notes = mEvents[NOTES];
    const uint16_t count = notes ? notes->getEventCount() : 0;
    uint16_t next = 0;
    int32_t cursor = 0;
    // Each pass either consumes an event or moves the cursor forward, so the loop ends. With 128
    // frames and a note at time 12800 (frame 50), it renders 0 to 50, starts the note, then
    // renders 50 to 128.
    while (cursor < frames) {
        engine::NoteTriggerEvent trigger{};
        int32_t frame = frames;
        while (next < count) {
            trigger = playerEvent<engine::NoteTriggerEvent>(*notes, next);
            if (trigger.time == engine::EventTime::kCarriedOver) {
                ++next; // an earlier block's
                continue;
            }
            if (trigger.gate != 0)
                break;
            // Handled ahead of its own frame without splitting the render, since releasing only
            // gives the data back and does not alter the sound.
            releaseLayers();
            ++next;
        }
        if (next < count) {
            frame = trigger.time < 0 ? 0 : trigger.time >> 8;
            // Also true for several notes on one frame: they start in turn, each restarting layers
            // from the first.
            if (frame <= cursor) {
                startNote(trigger, cursor, time->sampleRate);
                ++next;
                continue;
            }
        }
        const int32_t end = std::min(frame, frames);
        renderRange(cursor, end, out.samples(), inputs);
        cursor = end;
    }
    // Must follow the loop. Were a mode event at frame 30 held earlier, a note at frame 10 would
    // already start with it.
    holdValues();

    writeConstant(POSITION, mPosition);
    writeConstant(ZONE_INDEX, mZoneIndex);
    writeConstant(PARAMETER_1, static_cast<float>(mParameterSums[0]));
    writeConstant(PARAMETER_2, static_cast<float>(mParameterSums[1]));
    writeConstant(PARAMETER_3, static_cast<float>(mParameterSums[2]));
}

} // namespace zrv::common_atoms
