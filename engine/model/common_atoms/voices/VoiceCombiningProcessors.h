// The processors that bring a polyphonic module's voices together: one
// processor of V voices (the module's voice count), inport kind k of voice v
// at v + k x V, outport 0 the combined audio.
//
// AudioVoiceSumProcessor: with V <= 1 the output is a copy of voice 0's
// input, whatever the voice table says; else the sum of the voices whose
// table state is not 0 (constant zero for none).
//
// AudioVoiceCombinerProcessor: inport kind 1 is each voice's gate (audio,
// open when any sample exceeds 2^-23, or Boolean events, open by the last
// visible one), chosen by the atom's gate_is_audio at construction (a gate
// port of the other kind reads closed). A voice
// that plays with an open gate (in a true-mono module: any voice not
// released) is mixed plainly; any other active voice fades linearly over the
// fade-out time (message 1, milliseconds held to 1..1000) from its release
// sample, read from the table's counter, and is stopped in the table at the
// end of the block where its gain reaches 0. Fade gains are sized by V at
// construction.
//
// Both need the voice table of an enclosing module, found through their
// node: without a node, a module or a table the output is constant zero and
// nothing else happens.
//
// Built on the model thread; the rest on the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtomMessages.h"
#include "engine/processors/PolyphonicProcessors.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <vector>

namespace zrv::core {
class AbstractAtomNode;
class VoiceStateTable;
} // namespace zrv::core

namespace zrv::common_atoms {

// The voice grid and the node that installed it (unset until the node's
// next connection).
class VoiceReducerProcessor : public engine::PolyphonicReducerProcessor {
public:
    VoiceReducerProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    void setNode(zrv::core::AbstractAtomNode* node) noexcept VANTOR_NONBLOCKING { mNode = node; }
    zrv::core::AbstractAtomNode* node() const noexcept VANTOR_NONBLOCKING { return mNode; }
    // The audio the voice feeds in, or null.
    const engine::AudioBuffer* voiceInput(uint32_t voice) noexcept VANTOR_NONBLOCKING;
    engine::AudioBuffer* output() const noexcept VANTOR_NONBLOCKING;

protected:
    // The enclosing module's table, or null.
    zrv::core::VoiceStateTable* table() const noexcept VANTOR_NONBLOCKING;
    void silence() noexcept VANTOR_NONBLOCKING;

    zrv::core::AbstractAtomNode* mNode = nullptr;
};

class alignas(64) AudioVoiceSumProcessor final : public VoiceReducerProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1),
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1)};

    AudioVoiceSumProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

class alignas(64) AudioVoiceCombinerProcessor final : public VoiceReducerProcessor {
public:
    static constexpr float kGateThreshold = 1.1920929e-7f;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort | engine::PortKind::code(25)}, 2,
                         engine::kNoPort, 2),
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1)};

    // Gate kind and fade-out time from the description's atom (Boolean
    // events and 10 ms without one).
    AudioVoiceCombinerProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    bool gateIsAudio() const noexcept VANTOR_NONBLOCKING { return mGateIsAudio; }
    int32_t fadeOutTime() const noexcept VANTOR_NONBLOCKING { return mFadeOutTime; }
    // The fade gain of a voice (0 outside the grid).
    float fadeGain(uint32_t voice) const noexcept VANTOR_NONBLOCKING
    {
        return voice < mGains.size() ? mGains[voice] : 0.0f;
    }

private:
    bool gateOpen(uint32_t voice, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // Output = input (first) or output += input.
    void mixPlain(const engine::AudioBuffer& input, bool first, int32_t frames) noexcept VANTOR_NONBLOCKING;

    std::vector<float> mGains;
    engine::AudioBufferPtr mRamp;    // one channel: the fade of the block
    engine::AudioBufferPtr mScratch; // the output's channels: a faded voice
    bool mGateIsAudio = false;
    bool mGateReadable = true;
    int32_t mFadeOutTime = 10;
};

} // namespace zrv::common_atoms
