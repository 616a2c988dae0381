// The node of a component (zrv::core::Component): voices, oversampling and
// the node of the component's settings.
//
// A component node runs its processors `voice count` times in parallel
// voices and at the engine block size shifted left by its oversampling
// shift. The voice count comes from the model (updateVoiceCount, while the
// node is built) and later with node message kVoiceCountMessage. The node
// owns its settings node.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/EngineObjectNode.h"

#include <cstdint>

namespace zrv::core {

class ComponentNode : public EngineObjectNode {
public:
    // Node message: a new voice count, one int32 argument. Every component
    // node handles it.
    static constexpr int32_t kVoiceCountMessage = 0x10000000;
    static constexpr int32_t kMaximumOversamplingShift = 4;

    // No parent, enabled and active, shift 0, one voice, no settings node.
    explicit ComponentNode(engine::NodeOwner* component) noexcept : EngineObjectNode(component) {}
    // Deletes the settings node.
    ~ComponentNode() override;

    // "Not implemented" (a component node has no ports of its own).
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    // kVoiceCountMessage: setVoiceCount with the first argument; others are
    // ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // updateVoiceCount, then attachSettingsNode. Model thread.
    void initialize() override;
    // The component's settings node, made when missing; a different previous
    // one is deleted. Model thread, while the node is built.
    void attachSettingsNode() override;
    // setVoiceCount with the component's polyphony. Model thread.
    void updateVoiceCount() override;
    void setVoiceCount(int32_t voices) noexcept VANTOR_NONBLOCKING override { mVoiceCount = voices; }

    // What the owner found at the node's input this block: index 0 audio,
    // 1 notes. Default nothing.
    virtual void setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING;
    // Back to the state before any block (before an offline render). Default
    // nothing.
    virtual void reset() noexcept VANTOR_NONBLOCKING;
    int32_t getVoiceCount() const noexcept VANTOR_NONBLOCKING { return mVoiceCount; }
    int32_t getOversamplingShift() const noexcept VANTOR_NONBLOCKING { return mOversamplingShift; }
    // Clamped to 0 .. kMaximumOversamplingShift.
    void setOversamplingShift(int32_t shift) noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* getSettingsNode() const noexcept VANTOR_NONBLOCKING { return mSettingsNode; }

private:
    int32_t mOversamplingShift = 0;
    int32_t mVoiceCount = 1;
    engine::EngineNode* mSettingsNode = nullptr;
};

} // namespace zrv::core
