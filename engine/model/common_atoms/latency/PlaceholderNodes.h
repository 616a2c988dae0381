// The nodes of the processing-delay placeholders: outport 0 forwards what
// inport 0 is connected to (no delay, no process step: the placeholder is
// transparent), and the latency that arrives at inport 1 (integer events)
// goes to the model as kind 0 when it lies in 0 .. 65535 — once per value,
// and once more after inport 1 is connected again.
//
// Ports (type codes): audio node inport 0 stereo audio (1), outport 1; note
// node inport 0 and outport notes (12); inport 1 integers (13).
//
// Made on the model thread; connections and blocks on the audio thread.
#pragma once

#include "engine/graph/ComponentNode.h"
#include "engine/graph/Ports.h"
#include "engine/model/common_atoms/latency/ProcessingDelayPlaceholderMessages.h"
#include "engine/processors/ProcessorSupport.h"

#include <cstdint>

namespace zrv::common_atoms {

class ProcessingDelayPlaceholderComponentNode : public zrv::core::ComponentNode {
public:
    static constexpr int32_t kLargestLatency = 65535;

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 2; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void reportLatency(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    ProcessingDelayPlaceholderComponentNode(engine::NodeOwner* component, uint32_t signalType) noexcept
        : ComponentNode(component), mSignalType(signalType)
    {
    }
    // Points the forwarding outport at target, or at silence for null.
    virtual void forwardOutput(engine::Outport* target) noexcept VANTOR_NONBLOCKING = 0;
    virtual engine::Outport& output() noexcept VANTOR_NONBLOCKING = 0;

private:
    uint32_t mSignalType;
    engine::Outport* mLatencySource = nullptr;
    int32_t mReported = -1; // the value last reported; -1: none since connected
};

class alignas(64) AudioProcessingDelayPlaceholderComponentNode final : public ProcessingDelayPlaceholderComponentNode {
public:
    explicit AudioProcessingDelayPlaceholderComponentNode(engine::NodeOwner* component);

private:
    void forwardOutput(engine::Outport* target) noexcept VANTOR_NONBLOCKING override;
    engine::Outport& output() noexcept VANTOR_NONBLOCKING override { return mProxy; }

    engine::ProxyAudioOutport mProxy;
    engine::AudioOutport* mSilence; // looked up when made
};

class alignas(64) NoteProcessingDelayPlaceholderComponentNode final : public ProcessingDelayPlaceholderComponentNode {
public:
    explicit NoteProcessingDelayPlaceholderComponentNode(engine::NodeOwner* component);

private:
    void forwardOutput(engine::Outport* target) noexcept VANTOR_NONBLOCKING override;
    engine::Outport& output() noexcept VANTOR_NONBLOCKING override { return mProxy; }

    engine::ProxyEventOutport mProxy;
};

} // namespace zrv::common_atoms
