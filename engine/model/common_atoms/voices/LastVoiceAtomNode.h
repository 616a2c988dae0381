// The node of the last-voice components: outport 0 passes on, without a
// copy, the source of the voice that started most recently and still plays.
// Audio type codes (0 to 7) go through an audio proxy, event codes through
// an event proxy; with no voice selected (−1) the proxy shows the silent
// port of the channel count (audio) or the empty port (events). A port
// type the node cannot serve (29, as a channel count without a silent port
// gives) always shows the empty event port.
//
// connectVoiceInport stores the voice's source (room for every voice of a
// module is made at construction: a voice past it is ignored); the module's
// voice starts and stops (activateVoice, deactivateVoice) select a voice:
// a start selects it at once and runs the callback once to retarget the
// proxy; a stop of the selected voice falls back to the newest voice of the
// module's table still on, or to none. Outside a module a stop selects
// none.
//
// Built on the model thread; the rest on the audio thread.
#pragma once

#include "engine/graph/ComponentNode.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <vector>

namespace zrv::common_atoms {

class LastVoiceAtom;

class alignas(64) LastVoiceAtomNode final : public zrv::core::ComponentNode {
public:
    static constexpr int32_t kMaximumVoices = 666;

    explicit LastVoiceAtomNode(LastVoiceAtom& atom);

    // The voice count, the channel count and the proxies' first targets.
    void initialize() override;

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    bool hasPolyphonicInput() const noexcept VANTOR_NONBLOCKING override { return true; }
    bool hasPolyphonicOutput() const noexcept VANTOR_NONBLOCKING override { return false; }
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void connectVoiceInport(uint32_t index, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void setVoiceCount(int32_t voices) noexcept VANTOR_NONBLOCKING override;

    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void activateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING override;
    void deactivateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING override;
    void startVoice(int32_t voice) noexcept VANTOR_NONBLOCKING;
    void stopVoice(int32_t voice) noexcept VANTOR_NONBLOCKING;
    // The module marks its step list for rebuilding: back to the idle ports.
    void resetSteps() noexcept VANTOR_NONBLOCKING;

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    int32_t selectedVoice() const noexcept VANTOR_NONBLOCKING { return mSelected; }
    uint32_t portTypeCode() const noexcept VANTOR_NONBLOCKING { return mPortType; }

private:
    bool isAudio() const noexcept VANTOR_NONBLOCKING { return mPortType <= 7 && mSilent != nullptr; }
    void showIdle() noexcept VANTOR_NONBLOCKING;
    void target(engine::Outport* source) noexcept VANTOR_NONBLOCKING;
    void run(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::ProxyAudioOutport mAudio;
    engine::ProxyEventOutport mEvents;
    std::vector<engine::Outport*> mSources; // room for kMaximumVoices
    uint32_t mPortType;
    int32_t mChannels = 0;
    engine::AudioOutport* mSilent = nullptr; // of the channel count, when there is one
    engine::EventOutport* mEmpty;            // taken on the model thread
    int32_t mSelected = -1;
    LastVoiceAtom& mAtom; // model thread only
};

} // namespace zrv::common_atoms
