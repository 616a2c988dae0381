// Modulation inside a device: a modulation source atom's node and its
// pass-through processor, and the node of a device modulation mapping,
// which hands the source's signal to the value node it modulates.
//
// ModulationSourceAtomProcessor: the ports of the atom's description and no
// callback; while inport 0 is connected, outport 0 is the outport connected
// to it (the source passes through without a copy).
//
// ModulationSourceAtomNode: its processors (one per voice) and the mapping
// nodes that read it (container 0, at most kMaximumMappings; they are not
// owned). A polyphonic source (more than one voice) offers a monophonic
// reader the average of its playing voices: signal() sums, at most once per
// engine block, the voices that the enclosing module marks active and
// divides by their count; without a module or a playing voice the sum is
// silence.
//
// DeviceModulationMappingNode: amount, the polyphonic flag, the source node
// (set by the source when it adds the mapping) and an optional mono delay
// line. Messages: 0 the amount (double), 1 the delay (a DelayLineArguments
// pack made on the model thread: the node swaps its line for the pack's, so
// a delay of 0 removes the line and the old one is freed with the pack), 2
// the polyphonic flag (the value node recomputes its modulation flags).
// getSourceSignal gives the source's signal of the block, through the delay
// line when there is one.
//
// The source node stands for the atom that owns the mappings: it deletes
// the mapping nodes it still lists when it is deleted, as a parent node
// deletes its children's. A disposed mapping node leaves its value node and
// its source; a disposed source takes its mappings out of their value
// nodes. Model thread: constructors,
// attachSettingsNode, makeDelayArguments. Audio thread: the rest.
#pragma once

#include "engine/nodes/values/DeviceModulationMappingMessages.h"
#include "engine/nodes/values/ValueAtomNode.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/Ports.h"
#include "engine/processors/PdcDelayProcessors.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zrv::core {

class DeviceModulationMapping;
class DeviceModulationMappingNode;
class ModulationSourceAtom;

class alignas(64) ModulationSourceAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    explicit ModulationSourceAtomProcessor(const engine::ProcessorDescription& description) { setup(description); }

    // Outport 0: the source connected to inport 0, else its own (silent).
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
};

class alignas(64) ModulationSourceAtomNode final : public AtomNode {
public:
    static constexpr uint32_t kMappingContainer = 0;
    static constexpr uint32_t kMaximumMappings = 64;
    // The voice sum's frames: the largest engine block.
    static constexpr int32_t kSumFrames = 1024;

    explicit ModulationSourceAtomNode(ModulationSourceAtom& atom);
    ~ModulationSourceAtomNode() override;

    // The atom node's settings, then the mappings' nodes. Model thread.
    void attachSettingsNode() override;
    void addChild(uint32_t containerIndex, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeChild(uint32_t containerIndex, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;
    void onDispose() noexcept VANTOR_NONBLOCKING override;

    // Polyphonic: the voice sum (as last summed); else voice 0's outport.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    // The signal a monophonic reader gets for the block (the voice average
    // when polyphonic), or null.
    const engine::AudioBuffer* signal(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    // The signal of one voice, or null.
    const engine::AudioBuffer* voiceSignal(uint32_t voice) noexcept VANTOR_NONBLOCKING;
    bool isPolyphonic() const noexcept VANTOR_NONBLOCKING { return getVoiceCount() > 1; }
    // Sums the active voices into the sum buffer, once per block counter.
    void sumVoices(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;

    uint32_t getMappingCount() const noexcept VANTOR_NONBLOCKING { return mMappingCount; }
    DeviceModulationMappingNode* getMapping(uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return index < mMappingCount ? mMappings[index] : nullptr;
    }

private:
    ModulationSourceAtom& mAtom; // model thread only
    engine::AudioOutport mSum;
    int64_t mLastSummed = -1;
    std::array<DeviceModulationMappingNode*, kMaximumMappings> mMappings{};
    uint32_t mMappingCount = 0;
};

// Message 1's pack: the delay and the line for it (null for none), made on
// the model thread; the node leaves its old line here.
class DelayLineArguments final : public engine::Arguments {
public:
    DelayLineArguments(int32_t delay, std::unique_ptr<engine::FixedDelayProcessor> line);
    ~DelayLineArguments() override;
    std::unique_ptr<engine::FixedDelayProcessor> line;
};

class alignas(64) DeviceModulationMappingNode final : public EngineObjectNode, public ModulationInput {
public:
    // Amount, flag and delay line from the mapping. Model thread.
    explicit DeviceModulationMappingNode(DeviceModulationMapping& mapping);
    ~DeviceModulationMappingNode() override;

    // A mono delay line of delay samples (input always active), or null for
    // a delay of 0 or below. Model thread.
    static std::unique_ptr<engine::FixedDelayProcessor> makeDelayLine(int32_t delay);
    static std::unique_ptr<DelayLineArguments> makeDelayArguments(int32_t delay);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void onDispose() noexcept VANTOR_NONBLOCKING override;

    // --- ModulationInput ----------------------------------------------------
    bool isPolyphonicModulation() const noexcept VANTOR_NONBLOCKING override { return mPolyphonic; }
    float getModulationAmount() const noexcept VANTOR_NONBLOCKING override { return mAmount; }
    const engine::AudioBuffer* getSourceSignal(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;
    const engine::AudioBuffer* getVoiceSignal(uint32_t voice) noexcept VANTOR_NONBLOCKING override;

    // Set by the source node that lists the mapping (null: none).
    void setSource(ModulationSourceAtomNode* source) noexcept VANTOR_NONBLOCKING;
    // The source is being disposed (and deletes this node with it): leave
    // the value node and forget the source.
    void sourceDisposed(ModulationSourceAtomNode* source) noexcept VANTOR_NONBLOCKING;
    ModulationSourceAtomNode* getSource() const noexcept VANTOR_NONBLOCKING { return mSource; }
    bool hasDelayLine() const noexcept VANTOR_NONBLOCKING { return mDelay != nullptr; }
    int32_t getDelay() const noexcept VANTOR_NONBLOCKING { return mDelay ? mDelay->getDelay() : 0; }

private:
    // Out of the value node's container, without a parent.
    void leaveValue() noexcept VANTOR_NONBLOCKING;

    float mAmount;
    bool mPolyphonic;
    ModulationSourceAtomNode* mSource = nullptr;
    const void* mLastSource = nullptr;
    std::unique_ptr<engine::FixedDelayProcessor> mDelay;
};

} // namespace zrv::core
