// The processor of the polyphonic note voice atom: the note voice expander
// (NoteVoiceExpanderProcessor.h) with V voices, configured from the atom,
// whose voices are the enclosing module's voice table.
//
// Block: the glide time g is read from the first sample of the glide value
// node's outport (its callback run first; 0 without a node), held to at
// least 1 ms, where glide is off; the expander runs at the rate
// 1 / (g x sample rate), and the number of busy voices it answers is stored
// as an int32 (relaxed atomic) in the shared-memory helper's record while
// one is resolved.
//
// Hooks (through the node's module and its VoiceStateTable): start marks a
// voice playing (state 1, counter 0); stop marks it released (state 3,
// counter minus the event's sample offset) unless it is released already
// or off; stopping = released; allocated = state not 0; playing = state 1.
// Without a node every hook does nothing and answers false; with a node but
// no module (or a module without a table) likewise, but a voice counts as
// allocated.
//
// Messages 0-8 as the expander; after 0, 1 and 3, when a node is set and
// the result is one voice and true mono, the node asks its module for
// continuous processing.
//
// Built on the model thread; messages, hooks and the block on the audio
// thread.
#pragma once

#include "engine/processors/NoteVoiceExpanderProcessor.h"

#include "engine/graph/PortSignature.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {
class VoiceStateTable;
} // namespace zrv::core

namespace zrv::common_atoms {

class PolyphonicNoteVoiceNode;

class alignas(64) PolyphonicNoteVoiceProcessor final : public engine::NoteVoiceExpanderProcessor {
public:
    static constexpr float kMinimumGlideTime = 0.001f;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(12)}, 1, engine::kNoPort, 1),
        engine::portRule({engine::PortKind::code(14), engine::kMonoAudioPort, engine::kMonoAudioPort,
                          engine::kMonoAudioPort, engine::kMonoAudioPort, engine::kMonoAudioPort,
                          engine::kMonoAudioPort, engine::kMonoAudioPort, engine::PortKind::code(12),
                          engine::kIntegerValuePort, engine::kMonoAudioPort},
                         11, engine::kNoPort, 11)};

    // voice.voiceCount voices; the settings of the description's atom (the
    // expander's defaults without one).
    PolyphonicNoteVoiceProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& voice);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The block function.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // Set when the node installs the processor.
    void setNode(PolyphonicNoteVoiceNode* node) noexcept VANTOR_NONBLOCKING { mNode = node; }
    PolyphonicNoteVoiceNode* node() const noexcept VANTOR_NONBLOCKING { return mNode; }
    // One voice and true mono: the module must keep processing.
    bool wantsContinuousProcessing() const noexcept VANTOR_NONBLOCKING
    {
        return requestedVoices() == 1 && !alternating();
    }
    // The last block's glide time (after the 1 ms floor) and busy voices.
    float glideTime() const noexcept VANTOR_NONBLOCKING { return mGlideTime; }
    int32_t busyVoices() const noexcept VANTOR_NONBLOCKING { return mBusy; }

protected:
    void startVoice(int32_t voice) noexcept VANTOR_NONBLOCKING override;
    void stopVoice(int32_t time, int32_t voice) noexcept VANTOR_NONBLOCKING override;
    bool isVoiceStopping(int32_t voice) const noexcept VANTOR_NONBLOCKING override;
    bool isVoiceAllocated(int32_t voice) const noexcept VANTOR_NONBLOCKING override;
    bool isVoicePlaying(int32_t voice) const noexcept VANTOR_NONBLOCKING override;

private:
    zrv::core::VoiceStateTable* table() const noexcept VANTOR_NONBLOCKING;
    void requestContinuousIfMono() noexcept VANTOR_NONBLOCKING;

    PolyphonicNoteVoiceNode* mNode = nullptr;
    float mGlideTime = kMinimumGlideTime;
    int32_t mBusy = 0;
};

} // namespace zrv::common_atoms
