/*
 * Mixes the voices of a polyphonic module into one output, guided by the module's voice table. The
 * sum only reads the table and adds every voice that is not off. The combiner also writes it: it
 * fades voices that are released or whose gate is closed, advances their counters and switches
 * them off when the fade is done. Both reach the table through mNode, so a block before setNode()
 * gives silence.
 */
#include "engine/model/common_atoms/voices/VoiceCombiningProcessors.h"

#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtom.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/nodes/devices/VoiceStateTable.h"
#include "engine/processors/ProcessorSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::common_atoms {

namespace {

// The base class takes a 16-bit count, so the value is held to 1..65535; a plain cast would turn
// 70000 into 4464.
uint16_t gridOf(const engine::VoiceInfo& voice) noexcept
{
    return static_cast<uint16_t>(std::clamp(voice.voiceCount, 1, static_cast<int32_t>(UINT16_MAX)));
}

// Port type codes 0 to 3 stand for 1, 2, 4 and 8 channels, so code 2 gives 1 << 2 = 4. Any other
// code, or no outport, gives one channel.
uint32_t channelsOf(const engine::ProcessorDescription& description) noexcept
{
    const uint32_t code = description.outportTypes.size() > 0 ? description.outportTypes[0] : 0;
    return code < 4 ? 1u << code : 1u;
}

} // namespace

// ---- VoiceReducerProcessor

VoiceReducerProcessor::VoiceReducerProcessor(const engine::ProcessorDescription& description,
                                             const engine::VoiceInfo& voice)
    : PolyphonicReducerProcessor(description, gridOf(voice))
{
}

// An input whose channel count differs from the output's is treated as absent, so the callers can
// copy, add or multiply without checking the layout again.
const engine::AudioBuffer* VoiceReducerProcessor::voiceInput(uint32_t voice) noexcept VANTOR_NONBLOCKING
{
    auto* port = static_cast<engine::AudioInport*>(getVoiceInport(0, voice));
    const engine::AudioBuffer* input = port != nullptr ? port->buffer() : nullptr;
    const engine::AudioBuffer* out = output();
    return input != nullptr && out != nullptr && input->channels == out->channels ? input : nullptr;
}

engine::AudioBuffer* VoiceReducerProcessor::output() const noexcept VANTOR_NONBLOCKING
{
    return mOutports.empty() ? nullptr : static_cast<engine::AudioOutport*>(mOutports[0].get())->buffer();
}

zrv::core::VoiceStateTable* VoiceReducerProcessor::table() const noexcept VANTOR_NONBLOCKING
{
    zrv::core::AtomModule* module = mNode != nullptr ? mNode->findModuleNode() : nullptr;
    return module != nullptr ? module->getVoiceStateTable() : nullptr;
}

// Eight zeros cover the widest frame, the 8 channels of port type code 3.
constexpr float kZero[8] = {};

void VoiceReducerProcessor::silence() noexcept VANTOR_NONBLOCKING
{
    if (engine::AudioBuffer* out = output())
        engine::AudioBuffer::setConstantFrame(*out, kZero);
}

// ---- AudioVoiceSumProcessor

AudioVoiceSumProcessor::AudioVoiceSumProcessor(const engine::ProcessorDescription& description,
                                               const engine::VoiceInfo& voice)
    : VoiceReducerProcessor(description, voice)
{
}

engine::ProcessCallback AudioVoiceSumProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AudioVoiceSumProcessor::processBlock>(this);
}

void AudioVoiceSumProcessor::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* out = output();
    zrv::core::AtomModule* module = mNode != nullptr ? mNode->findModuleNode() : nullptr;
    if (out == nullptr || module == nullptr) {
        silence();
        return;
    }
    const int32_t frames = time->frames;
    // A single voice is copied whatever its state, but the module is still required above.
    if (mVoiceCount <= 1) {
        if (const engine::AudioBuffer* input = voiceInput(0))
            engine::AudioBuffer::copyFrom(*out, *input, frames);
        else
            silence();
        return;
    }
    // The output has to be zero before the loop, which only adds; it also stays that way when
    // there is no table or no active voice.
    silence();
    const zrv::core::VoiceStateTable* voices = module->getVoiceStateTable();
    if (voices == nullptr)
        return;
    for (uint32_t v = 0; v < mVoiceCount; ++v) {
        // Only state 0 is skipped, so a released voice is still summed at full level until
        // something else switches it off.
        if (voices->getState(static_cast<int32_t>(v)) == 0)
            continue;
        if (const engine::AudioBuffer* input = voiceInput(v))
            engine::AudioBuffer::add(*out, *input, frames);
    }
}

// ---- AudioVoiceCombinerProcessor

AudioVoiceCombinerProcessor::AudioVoiceCombinerProcessor(const engine::ProcessorDescription& description,
                                                         const engine::VoiceInfo& voice)
    : VoiceReducerProcessor(description, voice),
      mGains(mVoiceCount, 1.0f),
      mRamp(engine::AudioBuffer::create(static_cast<int32_t>(engine::workFrames(description)), 1)),
      mScratch(engine::AudioBuffer::create(static_cast<int32_t>(engine::workFrames(description)),
                                           static_cast<int32_t>(channelsOf(description))))
{
    // Type codes below 4 are audio, as in channelsOf(). Without an atom the gate kind simply
    // follows the port, so the gate is readable.
    const bool audioPort = description.inportTypes.size() > 1 && description.inportTypes[1] < 4;
    mGateIsAudio = audioPort;
    if (const auto* atom = dynamic_cast<const AudioVoiceCombinerAtom*>(description.atom)) {
        mGateIsAudio = atom->getGateIsAudio();
        mFadeOutTime = atom->getFadeOutTime();
    }
    // A gate port of the other kind is never read: its gate stays closed.
    mGateReadable = mGateIsAudio == audioPort;
}

void AudioVoiceCombinerProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The time is stored as received; processBlock() holds it to its range, and the new slope
    // applies from the next block, also to fades already under way.
    if (id == audio_voice_combiner_messages::kFadeOutTimeMessage && arguments != nullptr && arguments->getCount() > 0)
        mFadeOutTime = arguments->getInt(0);
}

engine::ProcessCallback AudioVoiceCombinerProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AudioVoiceCombinerProcessor::processBlock>(this);
}

bool AudioVoiceCombinerProcessor::gateOpen(uint32_t voice, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::Inport* port = getVoiceInport(1, voice);
    if (port == nullptr || !mGateReadable)
        return false;
    if (mGateIsAudio) {
        const engine::AudioBuffer* gate = static_cast<engine::AudioInport*>(port)->buffer();
        if (gate == nullptr)
            return false;
        // A constant buffer is judged by one frame: with 2 channels and 64 frames, 2 samples are
        // read instead of 128.
        const int32_t count = static_cast<int32_t>(gate->channels) * (gate->isConstant() ? 1 : frames);
        const float* samples = gate->samples();
        for (int32_t i = 0; i < count; ++i)
            if (std::fabs(samples[i]) > kGateThreshold)
                return true;
        return false;
    }
    // No event means closed. Otherwise the last event decides for the whole block, so a gate that
    // opens and closes again within it counts as closed.
    auto* events = static_cast<engine::EventInport*>(port);
    if (events->getEventCount() == 0)
        return false;
    engine::BoolEvent last{}; // records are packed: copied out
    std::memcpy(&last, events->lastEvent(), sizeof last);
    return last.value != 0;
}

// Relies on the caller having checked that output() is not null. Copying for the first voice
// replaces whatever the output held, so no clearing is needed beforehand.
void AudioVoiceCombinerProcessor::mixPlain(const engine::AudioBuffer& input, bool first,
                                           int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *output();
    if (first)
        engine::AudioBuffer::copyFrom(out, input, frames);
    else
        engine::AudioBuffer::add(out, input, frames);
}

void AudioVoiceCombinerProcessor::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* out = output();
    zrv::core::AtomModule* module = mNode != nullptr ? mNode->findModuleNode() : nullptr;
    zrv::core::VoiceStateTable* voices = module != nullptr ? module->getVoiceStateTable() : nullptr;
    if (out == nullptr || voices == nullptr || mRamp == nullptr || mScratch == nullptr) {
        silence();
        return;
    }
    // The ramp is written sample by sample below, so the frame count must not exceed its capacity
    // or the output's.
    const int32_t frames = std::min({time->frames, mRamp->frameCapacity, out->frameCapacity});
    const bool trueMono = module->isTrueMono();
    // The lower bound keeps the division finite. A time of 10 ms at 48000 Hz is 480 samples, so
    // step is -1 / 480.
    const int32_t fadeMs = std::clamp(mFadeOutTime, 1, 1000);
    const auto step =
        static_cast<float>(-1.0 / (static_cast<double>(static_cast<float>(fadeMs) * 0.001f) * time->sampleRate));
    // The smaller count bounds the loop, so neither the gains and inports nor the table are
    // indexed past their end.
    const uint32_t grid = std::min(static_cast<uint32_t>(mVoiceCount), static_cast<uint32_t>(voices->getVoiceCount()));
    // True until a voice has written to the output: that voice overwrites it, later ones add to
    // it, and if it is still true at the end the output is silenced.
    bool first = true;
    for (uint32_t v = 0; v < grid; ++v) {
        const auto voice = static_cast<int32_t>(v);
        const uint8_t state = voices->getState(voice);
        if (state == 0)
            continue;
        const engine::AudioBuffer* input = voiceInput(v);
        // In true mono the gate is not consulted. The gain is left alone too, since a release sets
        // a counter of 0 or less, which recomputes it below.
        if (trueMono && state != 3) {
            if (input != nullptr) {
                mixPlain(*input, first, frames);
                first = false;
            }
            continue;
        }
        if (state != 3 && gateOpen(v, frames)) {
            // Back to full gain, so a voice whose gate reopens during a fade returns at once, and
            // a later closing starts again from 1.
            mGains[v] = 1.0f;
            if (input != nullptr) {
                mixPlain(*input, first, frames);
                first = false;
            }
            continue;
        }
        // The fade: 1 at the release's sample, falling by step per sample.
        const int32_t counter = voices->getCounter(voice);
        // With step -1 / 480 and a release at sample 100, the counter is -100 and the gain 1 + 100
        // / 480 = 1.208. The ramp clamps this to 1 until sample 100 and falls from there. After 64
        // frames the counter is -36 and the gain 1.075. Once the counter is positive, the stored
        // gain simply carries on.
        if (counter <= 0)
            mGains[v] = 1.0f + static_cast<float>(counter) * step;
        if (input != nullptr) {
            mRamp->mode = 1;
            float* ramp = mRamp->samples();
            for (int32_t j = 0; j < frames; ++j)
                ramp[j] = std::clamp(mGains[v] + static_cast<float>(j) * step, 0.0f, 1.0f);
            if (first) {
                engine::AudioBuffer::setProductMultiMono(*out, *input, *mRamp, frames);
            } else {
                // Later voices go through the scratch buffer, because writing the product straight
                // to the output would wipe the voices already mixed.
                engine::AudioBuffer::setProductMultiMono(*mScratch, *input, *mRamp, frames);
                engine::AudioBuffer::add(*out, *mScratch, frames);
            }
            first = false;
        }
        // Gain and counter advance even without an input, so a voice with nothing connected still
        // ends. The gain is kept unclamped so that the slope stays exact across blocks.
        mGains[v] += static_cast<float>(frames) * step;
        voices->setCounter(voice, counter + frames);
        // A 480-sample fade starting at gain 1 in blocks of 64 is at 0.067 after seven blocks and
        // below 0 after the eighth, where the voice is switched off.
        if (mGains[v] <= 0.0f) {
            voices->setState(voice, 0);
            voices->setCounter(voice, 0);
        }
    }
    if (first)
        silence();
}

} // namespace zrv::common_atoms
