// The node of a component (zrv::core::Component): voices, oversampling and
// the node of the component's settings.
//
// A component node runs its processors `voice count` times in parallel
// voices and at the engine block size shifted left by its oversampling
// shift. The voice count comes from the model (updateVoiceCount, while the
// node is built) and later with node message kVoiceCountMessage. The node
// owns its settings node; when that node is disposed on its own (its
// settings object removed or replaced while the component lives), the
// component lets go of it on the audio thread (a NodeEmbedder of its own),
// before the node manager deletes it.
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
    // Asks the enclosing nodes to keep processing although no voice may be
    // playing: the parent answers when it is a module (AtomModule), else a
    // parent component node passes it on. Nothing without either.
    virtual void requestContinuousProcessing() noexcept VANTOR_NONBLOCKING;

private:
    // Lets go of the settings node disposed on its own. A member rather than
    // a base, so that component nodes may be embedders of their own.
    class SettingsEmbedder final : public engine::NodeEmbedder {
    public:
        explicit SettingsEmbedder(ComponentNode& component) noexcept : mComponent(component) {}
        void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    private:
        ComponentNode& mComponent;
    };

    int32_t mOversamplingShift = 0;
    int32_t mVoiceCount = 1;
    engine::EngineNode* mSettingsNode = nullptr;
    SettingsEmbedder mSettingsEmbedder{*this};
};

} // namespace zrv::core
