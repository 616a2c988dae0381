// The document root's rig: a zorva_document made in code, its root node
// built and made the root of an engine over a device double with
// per-channel signals, blocks run in process as offline blocks (beginBlock,
// then Engine::renderOfflineBlock). A track group stand-in (StandInGroupNode)
// takes the top-level group's place until the track group's node exists.
//
// Declare the rig after the bench: the rig's engine and objects go first.
#pragma once

#include "engine/nodes/document/ZorvaDocumentNode.h"

#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/SourceNodes.h"
#include "engine/nodes/routing/tests/RoutingTestSupport.h"
#include "engine/nodes/tracks/TrackOrTrackGroupNode.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioSource.h"
#include "engine/model/core/routing/MonitoringAudioDestination.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/io/audio/Engine.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace root_test {

using routing_test::bytes;
using routing_test::ChannelDevice;
using zrv::core::AudioBusType;

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// An engine with the plain block choice; the root's block is what it runs.
class RigEngine final : public engine::Engine {
public:
    explicit RigEngine(engine::IoDevice* device) : engine::Engine(device) {}
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest&) override
    {
        return nullptr;
    }
    int32_t internalBlockSize(int32_t deviceBlockSize) override { return deviceBlockSize; }
    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override { return cell; }
    void overloadNotice() noexcept VANTOR_NONBLOCKING override
    {
        if (engine::RootNode* root = getRootNode())
            root->setOverloadCountdown(50);
    }
};

// A node whose callback counts its runs.
class alignas(64) CountingNode final : public engine::EngineNode {
public:
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&CountingNode::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        ++runs;
        lastTime = time;
        if (sequence != nullptr)
            at = ++*sequence;
    }
    int32_t runs = 0;
    engine::BlockTimeInfo* lastTime = nullptr;
    int32_t* sequence = nullptr; // when set: at = the run's place in it
    int32_t at = 0;
};

// Stands in for the top-level group's node: one step of its own, and what
// the root asks of it recorded.
class alignas(64) StandInGroupNode final : public zrv::core::TrackOrTrackGroupNode {
public:
    StandInGroupNode(zrv::core::TrackGroup& group, ChannelDevice& device)
        : zrv::core::TrackOrTrackGroupNode(group), mDevice(device)
    {
        step.refreshProcessCallback();
    }
    void attachToDocument(zrv::core::ZorvaDocumentNode* root) override
    {
        if (document == nullptr)
            document = root;
    }
    void buildChildren(bool attachSettings) override
    {
        ++builds;
        builtWithSettings = attachSettings;
    }
    void processRecording(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING override
    {
        ++recordings;
        writesAtRecording = mDevice.writes[0];
    }
    void clearAllBuffers() noexcept VANTOR_NONBLOCKING override { ++clears; }
    void collectSteps(engine::BlockTimeInfo* time, zrv::core::StepList& list) noexcept VANTOR_NONBLOCKING override
    {
        list.push(&step, time);
    }

    CountingNode step;
    zrv::core::ZorvaDocumentNode* document = nullptr;
    int32_t builds = 0;
    bool builtWithSettings = true;
    int32_t recordings = 0;
    int32_t clears = 0;
    int32_t writesAtRecording = -1;

private:
    ChannelDevice& mDevice;
};

// A stereo source of a constant frame (or of a per-sample ramp) feeding a
// destination model.
struct ConstantSource {
    ConstantSource(atom_bench::NodeBench& bench, float left, float right)
        : model(bench.object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass())),
          port(bench.audio(2, 1024))
    {
        model->setAudioBusTypeRaw(AudioBusType::stereo());
        dynamic_cast<zrv::core::AudioSourceNode*>(model->provideNode())->setOutput(&port);
        set(left, right);
    }
    void set(float left, float right)
    {
        const float frame[2] = {left, right};
        engine::AudioBuffer::setConstantFrame(*port.buffer(), frame);
    }
    base::core::SmartPtr<zrv::core::SelectableAudioSource> model;
    engine::AudioOutport& port;
};

class DocumentRoot {
public:
    DocumentRoot(atom_bench::NodeBench& nodeBench, int32_t inputs = 8, int32_t outputs = 8)
        : bench(nodeBench),
          device(new ChannelDevice(inputs, outputs)),
          engine(device.get()),
          document(nodeBench.object<zrv::core::ZorvaDocument>(core()->getZorvaDocumentClass()))
    {
        engine.open();
    }
    ~DocumentRoot()
    {
        engine.setRootNode(nullptr);
        if (document->getNode() == root)
            document->setNode(nullptr);
    }

    // A stereo hardware destination on routing, fed by one constant source.
    zrv::core::EngineHardwareAudioDestination& destination(std::vector<int8_t> routing, float left, float right,
                                                           bool cueAndPreview = false)
    {
        auto model =
            bench.object<zrv::core::EngineHardwareAudioDestination>(core()->getEngineHardwareAudioDestinationClass());
        model->setAudioBusTypeRaw(AudioBusType::stereo());
        model->setChannelRoutingRaw(routing);
        model->setShouldBeUsedForCueAndPreviewRaw(cueAndPreview);
        sources.push_back(std::make_unique<ConstantSource>(bench, left, right));
        model->insertSource(sources.back()->model.get(), 0);
        document->insertEngineHardwareAudioDestination(model.get(), document->getEngineHardwareAudioDestinationCount());
        return *model;
    }
    // A monitoring destination (cue or preview) with a constant source, or
    // none.
    zrv::core::MonitoringAudioDestination& monitoring(bool withSource, float left = 0.0f, float right = 0.0f)
    {
        auto model = bench.object<zrv::core::MonitoringAudioDestination>(core()->getMonitoringAudioDestinationClass());
        model->setAudioBusTypeRaw(AudioBusType::stereo());
        if (withSource) {
            sources.push_back(std::make_unique<ConstantSource>(bench, left, right));
            model->insertSource(sources.back()->model.get(), 0);
        }
        monitors.push_back(model);
        return *model;
    }
    zrv::core::EngineHardwareAudioSource& hardwareSource(AudioBusType* type, std::vector<int8_t> routing)
    {
        auto model = bench.object<zrv::core::EngineHardwareAudioSource>(core()->getEngineHardwareAudioSourceClass());
        model->setAudioBusTypeRaw(type);
        model->setChannelRoutingRaw(routing);
        document->insertEngineHardwareAudioSource(model.get(), document->getEngineHardwareAudioSourceCount());
        return *model;
    }

    // The root built and made the engine's root.
    zrv::core::ZorvaDocumentNode& build()
    {
        root = new zrv::core::ZorvaDocumentNode(*document);
        document->setNode(root);
        root->initialize();
        root->refreshProcessCallback();
        engine.setRootNode(root);
        return *root;
    }
    // One offline block of frames; uiTick sets the user-interface tick.
    void block(int32_t frames = 256, bool uiTick = false)
    {
        engine.timeInfo().uiTick = uiTick ? 1 : 0;
        root->beginBlock();
        engine.renderOfflineBlock(frames);
    }
    // Device output channel c at frame j of the last block that wrote it.
    float out(int32_t c, int32_t j = 0) const
    {
        return device->written[static_cast<size_t>(c)][static_cast<size_t>(j)];
    }
    int32_t totalWrites() const
    {
        int32_t sum = 0;
        for (int32_t n : device->writes)
            sum += n;
        return sum;
    }

    atom_bench::NodeBench& bench;
    base::core::SmartPtr<ChannelDevice> device;
    RigEngine engine;
    base::core::SmartPtr<zrv::core::ZorvaDocument> document;
    std::vector<std::unique_ptr<ConstantSource>> sources;
    std::vector<base::core::SmartPtr<zrv::core::MonitoringAudioDestination>> monitors;
    zrv::core::ZorvaDocumentNode* root = nullptr;
};

} // namespace root_test
