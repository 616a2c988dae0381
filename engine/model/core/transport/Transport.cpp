#include "engine/model/core/transport/Transport.h"

#include "engine/io/audio/Engine.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/midi/MidiClockSlaveComponent.h"
#include "engine/model/core/track/PendingOperations.h"
#include "engine/model/core/transport/AbletonLinkComponent.h"
#include "engine/model/core/transport/Groove.h"
#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/sequencing/TransportNode.h"
#include "zorva_core/AutomationWriteMode.h"
#include "zorva_core/CrossfadeValueAtom.h"
#include "zorva_core/TempoValueAtom.h"

#include <atomic>

namespace zrv::core {

namespace {

// The related objects' nodes, each made first when it has none and kept
// among the transport node's children.
class RelatedNodes {
public:
    explicit RelatedNodes(TransportNodeLinks& links) : mLinks(links) {}

    // The object's node as what the transport reads of it; null without an
    // object, a node or that interface.
    template <typename Interface>
    Interface* take(engine::NodeOwner* owner)
    {
        engine::EngineNode* node = owner != nullptr ? owner->provideNode() : nullptr;
        if (node == nullptr)
            return nullptr;
        node->refreshProcessCallback();
        if (mCount < TransportNodeLinks::kMaxChildren)
            mLinks.children[mCount++] = node;
        return dynamic_cast<Interface*>(node);
    }

private:
    TransportNodeLinks& mLinks;
    size_t mCount = 0;
};

} // namespace

engine::EngineNode* Transport::createNode()
{
    TransportNodeSettings settings;
    const engine::Engine* engine = engine::Engine::current();
    settings.sampleRate = engine != nullptr && engine->getSampleRate() > 0.0 ? engine->getSampleRate() : 48000.0;
    settings.playbackStartTime = getPlaybackStartTime();
    settings.playbackStartTimeInSeconds = getPlaybackStartTimeInSeconds();
    settings.playbackStopAfterDuration = getPlaybackStopAfterDuration();
    settings.loopStartTimeInSeconds = getLoopStartTimeInSeconds();
    settings.isPlaying = getIsPlaying();
    settings.record = getRecord();
    settings.overdubWhenRecording = getOverdubWhenRecording();
    settings.overdubPlayingLauncherClips = getOverdubPlayingLauncherClips();
    settings.punchIn = getPunchIn();
    settings.punchOut = getPunchOut();
    settings.writeArrangerAutomation = getWriteArrangerAutomation();
    settings.writeClipLauncherAutomation = getWriteClipLauncherAutomation();
    settings.preRollBars = getPreRollOnTransportStart();
    settings.automationWriteMode = getAutomationWriteMode() != nullptr ? getAutomationWriteMode()->getValueId() : 0;
    if (getTempo() != nullptr)
        settings.tempo = getTempo()->getValue();

    TransportNodeLinks links;
    RelatedNodes related(links);
    links.tempo = related.take<TransportValueStream>(getTempo());
    links.timeSignature = related.take<TransportTimeSignatureSource>(getTimeSignature());
    links.crossfade = related.take<TransportValueStream>(getCrossfade());
    links.midiClockSlave = related.take<TransportClockSlave>(getMidiClockSlaveComponent());
    links.link = related.take<TransportLinkSession>(getAbletonLinkComponent());
    links.groove = related.take<TransportGrooveSource>(getGroove());
    links.sharedMemoryHelper = related.take<EngineSharedMemoryHelperNode>(getEngineSharedMemoryHelper());
    return new TransportNode(this, settings, links);
}

void Transport::requestTransportStart()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_transport_start");
}

void Transport::transportReadyToStart()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.transport_ready_to_start");
}

void Transport::requestTransportStop()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_transport_stop");
}

void Transport::requestSynchronizeToHost()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_synchronize_to_host");
}

void Transport::requestSynchronizeToMidiClockBeat()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_synchronize_to_midi_clock_beat");
}

void Transport::requestSynchronizeToAbletonLink()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_synchronize_to_ableton_link");
}

} // namespace zrv::core
