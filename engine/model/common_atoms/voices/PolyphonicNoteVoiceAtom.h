// The engine class of polyphonic_note_voice_atom, the voice allocator of a
// polyphonic module: its processor is PolyphonicNoteVoiceProcessor (one for
// all voices), its node PolyphonicNoteVoiceNode, which holds the nodes of
// the glide time, the voice-stack spread and the shared-memory helper.
//
// Nine settings reach the processor as node messages 0-8 (an Int32 or a
// Bool each); the three relationships send none. Model thread.
#pragma once

#include "engine/processors/NoteVoiceExpanderProcessor.h"

#include "zorva_common_atoms/PolyphonicNoteVoiceAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class PolyphonicNoteVoiceAtom : public PolyphonicNoteVoiceAtomBase {
public:
    using Setting = engine::NoteVoiceExpanderProcessor::Setting;
    static constexpr int32_t kVoiceStackingMessage = Setting::kVoiceStacking;
    static constexpr int32_t kRequestedVoicesMessage = Setting::kRequestedVoices;
    static constexpr int32_t kSoftVoiceLimitMessage = Setting::kSoftVoiceLimit;
    static constexpr int32_t kMonoModeMessage = Setting::kMonoMode;
    static constexpr int32_t kRetriggerModeMessage = Setting::kRetriggerMode;
    static constexpr int32_t kVoicePriorityMessage = Setting::kVoicePriority;
    static constexpr int32_t kLegatoGlideMessage = Setting::kLegatoGlide;
    static constexpr int32_t kStealSameKeyMessage = Setting::kStealSameKey;
    static constexpr int32_t kStealFadeTimeMessage = Setting::kStealFadeTime;

    // A new PolyphonicNoteVoiceNode.
    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<PolyphonicNoteVoiceProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    // As every atom (new processors when the module's voice count moved),
    // then the same on the voice-stack spread atom.
    void polyphonyChanged() override;

    // The settings as the processor takes them: mono_mode as whether it is
    // alternating_voices, the two enumerations as their value ids (a missing
    // value counts as the default).
    bool isAlternating() const;
    int32_t retriggerModeId() const;
    int32_t voicePriorityId() const;

    // Store, then post messages 0-8.
    void applyVoiceStacking(int32_t value) override;
    void applyUserRequestedVoices(int32_t value) override;
    void applySoftVoiceLimit(int32_t value) override;
    void applyMonoMode(::zrv::common_atoms::MonoMode* value) override;
    void applyRetriggerMode(::zrv::core::VoiceRetriggerMode* value) override;
    void applyVoicePriority(::zrv::core::VoicePriority* value) override;
    void applyLegatoGlide(bool value) override;
    void applyStealSameKey(bool value) override;
    void applyStealFadeTime(int32_t value) override;
};

} // namespace zrv::common_atoms
