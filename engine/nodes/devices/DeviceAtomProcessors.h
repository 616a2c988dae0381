// The processors of the atoms at the edges of a device's graph and of the
// sum atom, and the node of the output collector.
//
// The six endpoints (input and output proxies, audio and note sources and
// destinations) are nothing but their identity and the ports their
// description lists: they never read their inports or write their outports
// (routing reaches those ports from outside), and their process callback is
// present but empty, so that they count as running components in the root
// module's step list. They run with any inport unconnected.
//
// SumProcessor: outport 0 = the sum of the connected audio inports (silence
// without any; a constant-zero input adds nothing).
//
// Ports are made on the model thread; processing on the audio thread.
#pragma once

#include "engine/graph/AtomNode.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {
class EngineNode;
struct BlockTimeInfo;
} // namespace engine

namespace zrv::core {

class alignas(64) DeviceEndpointProcessor : public engine::DynamicPortsProcessor {
public:
    explicit DeviceEndpointProcessor(const engine::ProcessorDescription& description) { setup(description); }

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // Nothing: the endpoint's ports are moved by others.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

#define VANTOR_DEVICE_ENDPOINT(Name)                                                                                   \
    class alignas(64) Name final : public DeviceEndpointProcessor {                                                    \
    public:                                                                                                            \
        using DeviceEndpointProcessor::DeviceEndpointProcessor;                                                        \
    };
VANTOR_DEVICE_ENDPOINT(DeviceInputProxyAtomProcessor)
VANTOR_DEVICE_ENDPOINT(DeviceOutputProxyAtomProcessor)
VANTOR_DEVICE_ENDPOINT(AudioSourceAtomProcessor)
VANTOR_DEVICE_ENDPOINT(NoteSourceAtomProcessor)
VANTOR_DEVICE_ENDPOINT(AudioDestinationAtomProcessor)
VANTOR_DEVICE_ENDPOINT(NoteDestinationAtomProcessor)
#undef VANTOR_DEVICE_ENDPOINT

class alignas(64) SumProcessor final : public engine::DynamicPortsProcessor {
public:
    explicit SumProcessor(const engine::ProcessorDescription& description) { setup(description); }

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

// device_output_collector_atom's node: an atom node that owns the node of
// the collector's sum atom (made when the collector node is, deleted with
// it).
class alignas(64) DeviceOutputCollectorNode final : public AtomNode {
public:
    // sum: the sum atom's model side, or null without one. Model thread.
    DeviceOutputCollectorNode(engine::NodeOwner* collector, engine::AtomProcessorFactory* atom, engine::NodeOwner* sum);
    ~DeviceOutputCollectorNode() override;

    // The atom node's, then the sum atom node's. Model thread.
    void attachSettingsNode() override;

    engine::EngineNode* getSumNode() const noexcept VANTOR_NONBLOCKING { return mSumNode; }

private:
    engine::EngineNode* mSumNode;
};

} // namespace zrv::core
