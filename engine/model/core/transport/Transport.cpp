/*
 * Connects the transport's stored attributes with the node that does the playing. createNode
 * copies the attributes into a settings block and collects the nodes of the related objects; after
 * that each apply stores its value and posts it, while the request methods post commands. Answers
 * return through receiveNodeMessage, which turns them into property changes and client
 * notifications. The one path outside node messages is mHostModel, an atomic pointer to the node
 * that an audio device reads on its own thread; nodeAttached fills it and onLastReferenceReleased
 * clears it.
 */
#include "engine/model/core/transport/Transport.h"

#include "engine/io/audio/Engine.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/midi/MidiClockSlaveComponent.h"
#include "engine/model/core/transport/AbletonLinkComponent.h"
#include "engine/model/core/transport/Groove.h"
#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/sequencing/TransportNode.h"
#include "zorva_core/AutomationWriteMode.h"
#include "zorva_core/CrossfadeValueAtom.h"
#include "zorva_core/TempoValueAtom.h"

#include "ostrel/core/seams/ChangeRecorder.h"

#include "base/core/system/Report.h"

#include <atomic>
#include <utility>

namespace zrv::core {

namespace {

// The related objects' nodes, each made first when it has none and kept
// among the transport node's children.
class RelatedNodes {
public:
    // Holds a reference to the caller's links, so the links have to outlive this helper.
    explicit RelatedNodes(TransportNodeLinks& links) : mLinks(links) {}

    // The object's node as what the transport reads of it; null without an
    // object, a node or that interface.
    template <typename Interface>
    Interface* take(engine::NodeOwner* owner)
    {
        // A missing object and an object that yields no node end alike: the link stays null and no
        // child slot is used.
        engine::EngineNode* node = owner != nullptr ? owner->provideNode() : nullptr;
        if (node == nullptr)
            return nullptr;
        node->refreshProcessCallback();
        // The bound protects the fixed array. A node beyond it would still be returned to the
        // caller, only not listed among the children.
        if (mCount < TransportNodeLinks::kMaxChildren)
            mLinks.children[mCount++] = node;
        // The node is already listed as a child at this point, so one that lacks the interface
        // stays a child although its link is null.
        return dynamic_cast<Interface*>(node);
    }

private:
    TransportNodeLinks& mLinks;
    size_t mCount = 0;
};

} // namespace

engine::EngineNodePtr Transport::createNode()
{
    // Messages posted before a node exists are dropped, so this copy of the stored attributes is
    // how a new node learns the values applied earlier.
    TransportNodeSettings settings;
    const engine::Engine* engine = engine::Engine::current();
    // A rate of 0 or below counts as no rate, so the node is not built with it; 48000 stands in,
    // as it does without an engine.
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
    // No mode object gives 0, the same number applyAutomationWriteMode sends for null, so both
    // routes tell the node the same.
    settings.automationWriteMode = getAutomationWriteMode() != nullptr ? getAutomationWriteMode()->getValueId() : 0;
    // Without a tempo object the default tempo of TransportNodeSettings stays in force.
    if (getTempo() != nullptr)
        settings.tempo = getTempo()->getValue();

    TransportNodeLinks links;
    RelatedNodes related(links);
    // The order of the take calls is the order of the children, tempo first. An object without a
    // node leaves no gap; the next one moves up.
    links.tempo = related.take<TransportValueStream>(getTempo());
    links.timeSignature = related.take<TransportTimeSignatureSource>(getTimeSignature());
    links.crossfade = related.take<TransportValueStream>(getCrossfade());
    links.midiClockSlave = related.take<TransportClockSlave>(getMidiClockSlaveComponent());
    links.link = related.take<TransportLinkSession>(getAbletonLinkComponent());
    links.groove = related.take<TransportGrooveSource>(getGroove());
    links.sharedMemoryHelper = related.take<EngineSharedMemoryHelperNode>(getEngineSharedMemoryHelper());
    return std::make_unique<TransportNode>(this, settings, links);
}

void Transport::nodeAttached(engine::EngineNode* node)
{
    TransportBase::nodeAttached(node);
    // The release store pairs with the acquire loads in HostModel and requestTransportStart, so a
    // thread that sees the pointer also sees the finished node. The cast leaves null when the
    // attached node is of another class.
    mHostModel.node.store(dynamic_cast<TransportNode*>(node), std::memory_order_release);
}

bool Transport::onLastReferenceReleased()
{
    // Cleared before the base class runs its release, so that a device asking from then on finds
    // no node instead of one about to be disposed.
    mHostModel.node.store(nullptr, std::memory_order_release);
    return TransportBase::onLastReferenceReleased();
}

// ---- applies

void Transport::applyPlaybackStartTime(double value)
{
    // Only the store depends on a difference. The message goes out in every case, so setting the
    // start to the value already stored still reaches the node.
    if (getPlaybackStartTime() != value)
        setPlaybackStartTimeRaw(value);
    sendMessageToNode(TransportNode::kPlaybackStartPosition, engine::Arguments::makeInt64(beatTimeFromBeats(value, 0)));
}

void Transport::applyPlaybackStartTimeInSeconds(double value)
{
    TransportBase::applyPlaybackStartTimeInSeconds(value);
    sendMessageToNode(TransportNode::kPlaybackStartSeconds, engine::Arguments::makeDouble(value));
}

void Transport::applyPlaybackStopAfterDuration(double value)
{
    TransportBase::applyPlaybackStopAfterDuration(value);
    sendMessageToNode(TransportNode::kStopAfter, engine::Arguments::makeDouble(value));
}

void Transport::applyLoopStartTimeInSeconds(double value)
{
    TransportBase::applyLoopStartTimeInSeconds(value);
    sendMessageToNode(TransportNode::kLoopStartSeconds, engine::Arguments::makeDouble(value));
}

void Transport::applyIsPlaying(bool value)
{
    TransportBase::applyIsPlaying(value);
    // The value is stored either way; the node hears of it only while forwarding is on. Otherwise
    // starting and stopping run through the request methods.
    if (mForwardIsPlaying)
        sendMessageToNode(TransportNode::kPlayOrStop, engine::Arguments::makeBool(value));
}

void Transport::applyRecord(bool value)
{
    TransportBase::applyRecord(value);
    sendMessageToNode(TransportNode::kRecord, engine::Arguments::makeBool(value));
}

void Transport::applyPunchIn(bool value)
{
    TransportBase::applyPunchIn(value);
    sendMessageToNode(TransportNode::kPunchIn, engine::Arguments::makeBool(value));
}

void Transport::applyPunchOut(bool value)
{
    TransportBase::applyPunchOut(value);
    sendMessageToNode(TransportNode::kPunchOut, engine::Arguments::makeBool(value));
}

void Transport::applyWriteArrangerAutomation(bool value)
{
    TransportBase::applyWriteArrangerAutomation(value);
    sendMessageToNode(TransportNode::kWriteArrangerAutomation, engine::Arguments::makeBool(value));
}

void Transport::applyWriteClipLauncherAutomation(bool value)
{
    TransportBase::applyWriteClipLauncherAutomation(value);
    sendMessageToNode(TransportNode::kWriteClipLauncherAutomation, engine::Arguments::makeBool(value));
}

void Transport::applyAutomationWriteMode(AutomationWriteMode* value)
{
    TransportBase::applyAutomationWriteMode(value);
    sendMessageToNode(TransportNode::kAutomationWriteMode,
                      engine::Arguments::makeInt(value != nullptr ? value->getValueId() : 0));
}

void Transport::applyOverdubWhenRecording(bool value)
{
    TransportBase::applyOverdubWhenRecording(value);
    sendMessageToNode(TransportNode::kOverdubWhenRecording, engine::Arguments::makeBool(value));
}

void Transport::applyOverdubPlayingLauncherClips(bool value)
{
    TransportBase::applyOverdubPlayingLauncherClips(value);
    sendMessageToNode(TransportNode::kOverdubPlayingLauncherClips, engine::Arguments::makeBool(value));
}

void Transport::applyQueuedArrangerLaunchPosition(double value)
{
    TransportBase::applyQueuedArrangerLaunchPosition(value);
    // The position comes first and the quantized flag second. The flag is read from the model at
    // this moment, so it has to be stored before the position is applied; a later change of it
    // does not travel with this message.
    engine::ArgumentsPtr arguments = engine::Arguments::makeDouble(value);
    arguments->addBool(getQueuedArrangerLaunchPositionIsQuantized());
    sendMessageToNode(TransportNode::kQueuedPosition, std::move(arguments));
}

void Transport::applyPreRollOnTransportStart(int32_t value)
{
    TransportBase::applyPreRollOnTransportStart(value);
    sendMessageToNode(TransportNode::kPreRollBars, engine::Arguments::makeInt(value));
}

// ---- incoming operations

namespace {

// The device's answer to a start request made on the model thread: a
// device that follows no host transport answers inside the call.
class ImmediateAnswer final : public engine::HostTransportModel {
public:
    // Only records that the device called back. The notification itself waits until
    // startHostTransport has returned, because transportStarting here is non-blocking and must not
    // run client code.
    explicit ImmediateAnswer(engine::HostTransportNode* node) noexcept : mNode(node) {}
    void transportStarting() noexcept VANTOR_NONBLOCKING override { answered = true; }
    engine::HostTransportNode* findTransportNode() noexcept VANTOR_NONBLOCKING override { return mNode; }

    bool answered = false;

private:
    engine::HostTransportNode* mNode;
};

} // namespace

void Transport::requestTransportStart()
{
    engine::Engine* engine = engine::Engine::current();
    engine::IoDevice* device = engine != nullptr ? engine->getDevice() : nullptr;
    // Without a device the node starts itself, as under a device that
    // follows no host transport.
    if (device == nullptr) {
        transportStarting();
        return;
    }
    // The answer lives on this stack frame, so a device may use it only during the call. One that
    // replies later has to go through hostTransportModel instead.
    ImmediateAnswer answer(mHostModel.node.load(std::memory_order_acquire));
    device->startHostTransport(answer);
    // No answer inside the call means the host transport is still to start. The notification then
    // comes by way of HostModel::transportStarting, the node's starting report and
    // receiveNodeMessage.
    if (answer.answered)
        transportStarting();
}

// The message kind says everything, so no arguments are packed.
void Transport::transportReadyToStart() { sendMessageToNode(TransportNode::kReadyToStart, nullptr); }

void Transport::requestTransportStop() { sendMessageToNode(TransportNode::kRequestStop, nullptr); }

void Transport::switchLinkOff()
{
    AbletonLinkComponent* link = getAbletonLinkComponent();
    if (link == nullptr)
        return;
    link->switchOff();
}

void Transport::requestSynchronizeToHost()
{
    // Recorded on the model side at once, without waiting for the node, so getRequestedSyncSource
    // tells what was asked for and not what the node has reached.
    mRequestedSyncSource = kSyncHost;
    sendMessageToNode(TransportNode::kSyncToHost, nullptr);
    switchLinkOff();
}

void Transport::requestSynchronizeToMidiClockBeat()
{
    // Checked before anything changes: an ignored request leaves the recorded source and the Link
    // session as they were.
    if (getMidiClockSlaveComponent() == nullptr) {
        base::core::report(
            base::core::String("transport: request_synchronize_to_midi_clock_beat without a MIDI clock slave "
                               "component is ignored"));
        return;
    }
    mRequestedSyncSource = kSyncMidiClock;
    sendMessageToNode(TransportNode::kSyncToMidiClock, nullptr);
    switchLinkOff();
}

void Transport::requestSynchronizeToAbletonLink()
{
    AbletonLinkComponent* link = getAbletonLinkComponent();
    if (link == nullptr) {
        base::core::report(
            base::core::String("transport: request_synchronize_to_ableton_link without a Link component is ignored"));
        return;
    }
    // The peer count is reset before the session is enabled, so a count left from an earlier
    // session does not show in the new one.
    link->setNumPeers(0);
    // Without a tempo object the session starts at the default tempo of TransportNodeSettings, the
    // same one createNode would give the node.
    link->enableSession(getTempo() != nullptr ? getTempo()->getValue() : TransportNodeSettings().tempo);
    sendMessageToNode(TransportNode::kSyncToLink, nullptr);
    mRequestedSyncSource = kSyncLink;
}

// ---- the node's reports

void Transport::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // Reports travel late: a transport that has left its document has no
    // client to tell, and nothing changes.
    if (ostrel::core::findChangeRecorder(this) == nullptr)
        return;
    // A null pack counts as empty, so the cases that need a value skip it, while those that only
    // notify still work without arguments.
    const int32_t count = arguments != nullptr ? arguments->getCount() : 0;
    switch (kind) {
    case TransportNode::kReportSongPosition:
        // The type is checked as well as the count, so a malformed pack changes nothing. Scaling
        // by 2^-32 undoes the 32.32 format: 6442450944 becomes 1.5 beats.
        if (count >= 1 && arguments->getType(0) == engine::Arguments::INT64)
            setPlaybackStartTime(static_cast<double>(arguments->getInt64(0)) * 0x1p-32);
        return;
    case TransportNode::kReportStarting: transportStarting(); return;
    case TransportNode::kReportStarted: transportStarted(); return;
    case TransportNode::kReportStopped: transportStopped(); return;
    case TransportNode::kReportRecord:
        // The node can change the record state itself; this brings the model's property in line
        // with it.
        if (count >= 1 && arguments->getType(0) == engine::Arguments::BOOL)
            setRecord(arguments->getBool(0));
        return;
    case TransportNode::kReportWriteArrangerAutomation:
        if (count >= 1 && arguments->getType(0) == engine::Arguments::BOOL)
            setWriteArrangerAutomation(arguments->getBool(0));
        return;
    case TransportNode::kReportJumpedToQueued: engineJumpedToQueuedPosition(); return;
    default: return;
    }
}

// ---- a device that follows a host transport (audio thread)

void Transport::HostModel::transportStarting() noexcept VANTOR_NONBLOCKING
{
    // Loaded once into a local, so the test and the call use the same pointer even if the model
    // thread clears the field in between. With no node the start goes unreported.
    if (TransportNode* transport = node.load(std::memory_order_acquire))
        transport->reportStarting();
}

engine::HostTransportNode* Transport::HostModel::findTransportNode() noexcept VANTOR_NONBLOCKING
{
    return node.load(std::memory_order_acquire);
}

} // namespace zrv::core
