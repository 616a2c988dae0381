// What the host wrote into the plug-in audio memory is read with every count
// held to its list's capacity. A remote context answers a dead host as a
// failed call (hasFailed), without an exception; the catch in call() is
// kept for an in-process plug-in's start and stop, third-party code that
// may still throw, so that nothing crosses the node. References the node
// lets go of on the audio thread go back to the model thread
// (ModelThreadRelease).
#include "engine/nodes/devices/PluginDeviceContentsNode.h"

#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/PluginMultioutDeviceChainContainer.h"
#include "engine/model/core/plugin/PluginRootGenericModule.h"
#include "engine/model/core/routing/PluginAudioSidechainRoutingComponent.h"
#include "engine/model/core/sampling/ModelThreadRelease.h"
#include "engine/nodes/devices/DeviceNodeSupport.h"
#include "engine/nodes/routing/DestinationNodes.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/ProcessorReports.h"

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginInstanceState.h"

#include "base/core/object/Exception.h"
#include "zorva_core/AutoSuspendMode.h"
#include "zorva_core_enums/DeviceType.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace zrv::core {

namespace m = plugin_device_contents_messages;

namespace {

constexpr float kSilentFrame[2] = {0.0f, 0.0f};
// Beat positions come as 64-bit integers with 32 fractional bits, so 6442450944 times this scale
// is 1.5 beats.
constexpr double kBeatScale = 1.0 / 4294967296.0; // 32.32 beats to beats

// Unmarked: the one place an exception from an in-process plug-in's call
// is caught. Answers false when the call threw. The exception was made on
// this thread and is freed when its handler ends: that once-only cleanup
// runs with the real-time checks lifted (the guard outlives the handler),
// the plug-in's own call with them on.
bool callCatching(pluginhost::PluginAudioContext& context, int32_t what, int32_t frames, bool inputActive,
                  bool realtime, int32_t& result) noexcept
{
    // Empty on the normal path; it is filled in the handler alone and declared outside the try
    // block so that it is destroyed at the return, after the exception object.
    std::optional<base::core::RealtimeChecksOff> deadHost;
    try {
        // call() passes its Call value here as an int32_t, so these cases and that enum must stay
        // in step. The process case is the one that writes result; start and stop leave the
        // caller's variable as it was.
        switch (what) {
        case 0: context.startProcessing(); break;
        case 1: result = context.process(frames, inputActive, realtime); break;
        default: context.stopProcessing(); break;
        }
        return true;
    } catch (...) {
        deadHost.emplace();
    }
    return false;
}

inline void makeSilent(engine::AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer::setConstantFrame(buffer, kSilentFrame);
}

inline float clampUnit(float value) noexcept VANTOR_NONBLOCKING
{
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; // NaN gives 0
}

// The count sits in memory the host writes, so it is copied to a local and bounded before it
// serves as an index limit. With a capacity of 256, a count of 300 gives 256 and a count of -3
// gives 0; a null pointer also gives 0.
inline int32_t countWithin(const int32_t* count, int32_t capacity) noexcept VANTOR_NONBLOCKING
{
    if (count == nullptr)
        return 0;
    const int32_t c = *count;
    return c < 0 ? 0 : (c > capacity ? capacity : c);
}

} // namespace

PluginDeviceContentsNode::PluginDeviceContentsNode(engine::NodeOwner* contents, const PluginDeviceContentsSetup& setup)
    : ComponentNodeWithChildren(contents),
      mAudioOutport(kMaxFrames, 2),
      mNoteOutport(12, kNoteOutputCapacity),
      mDeviceType(setup.deviceType),
      mTimeAlignmentDelay(setup.timeAlignmentDelay),
      mAutoSuspendMode(setup.autoSuspendMode),
      mSupportsMpe(setup.supportsMpe),
      mForceMpe(setup.forceMpe),
      mSupportsVst3NoteExpressions(setup.supportsVst3NoteExpressions),
      mPitchBendRange(setup.pitchBendRange),
      mLatestList(std::make_unique<uint8_t[]>(kParameterIndexes))
{
    // Room is taken here, at construction, so that filling these lists while processing does not
    // have to allocate.
    mParameterSteps.reserve(kParameterStepRoom);
    mPendingValueLists.reserve(kPendingListRoom);
    if (setup.keyExpressions || setup.supportsVst3NoteExpressions)
        mNoteState.prepareKeyExpressions();
    mNoteState.setPitchBendRange(mPitchBendRange);
    mNoteState.reconfigure(mSupportsVst3NoteExpressions, mForceMpe);
    mNoteMidiWriter.reset();
    setFadeStepFor(setup.sampleRate);
    // Comes last so that both outward ports already forward somewhere before a neighbour connects
    // to them.
    routeOutputs();
}

// Each raw pointer stands for one reference the node owns. Adopting it into a temporary smart
// pointer drops that reference at the end of the statement; without this the objects would leak.
PluginDeviceContentsNode::~PluginDeviceContentsNode()
{
    // The member is nulled before the release, so if disposal leads back into embeddedNodeDisposed
    // the pointer no longer matches and nothing is rerouted during destruction.
    releaseEmbedded(std::exchange(mOutputFxSlotNode, nullptr));
    if (mAudioContext != nullptr)
        (void)base::core::SmartPtr<pluginhost::PluginAudioContext>::adopt(mAudioContext);
    if (mHostProxy != nullptr)
        (void)base::core::SmartPtr<pluginhost::PluginHostProxy>::adopt(mHostProxy);
    // Lists still waiting here were never read by a block, so no kValuesConsumedReport will return
    // them and their references end with the node.
    for (pluginhost::NotAutomatableParameterValues* list : mPendingValueLists)
        (void)base::core::SmartPtr<pluginhost::NotAutomatableParameterValues>::adopt(list);
}

// Parents the nodes that the setters handed over before initialization; a part the plug-in does
// not have stays null and is skipped. The output effects slot is not in the list because it
// received this node when it was embedded.
void PluginDeviceContentsNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    for (engine::EngineNode* part :
         {mSidechainNode, static_cast<engine::EngineNode*>(mOutputChainsNode), mRootModuleNode})
        if (part != nullptr)
            part->setParent(this);
}

void PluginDeviceContentsNode::attachSettingsNode()
{
    ComponentNodeWithChildren::attachSettingsNode();
    if (mOutputFxSlotNode != nullptr)
        mOutputFxSlotNode->attachSettingsNode();
}

// Order matters: the old slot goes first, the new one gets the plug-in's audio as its inport 0,
// routeOutputs() then connects its notes and forwards the outward ports to it, and its callback is
// refreshed once all of that is in place.
void PluginDeviceContentsNode::embedOutputFxSlot(engine::NodeOwner* slot)
{
    releaseEmbedded(std::exchange(mOutputFxSlotNode, nullptr));
    mOutputFxSlotNode = embed<NestedDeviceChainSlotNode>(slot, *this, this);
    if (mOutputFxSlotNode != nullptr)
        mOutputFxSlotNode->connectInport(0, &mAudioOutport);
    routeOutputs();
    if (mOutputFxSlotNode != nullptr)
        mOutputFxSlotNode->refreshProcessCallback();
}

void PluginDeviceContentsNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node != mOutputFxSlotNode)
        return;
    // Must be null before routeOutputs() runs, since that function chooses its route by this
    // pointer and would otherwise go on forwarding to the disposed node.
    mOutputFxSlotNode = nullptr;
    routeOutputs();
}

// ---- ports ------------------------------------------------------------------------

engine::Outport* PluginDeviceContentsNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // mAudioOutput and mNoteOutput are forwarding ports, distinct from mAudioOutport and
    // mNoteOutport, which hold the plug-in's own buffers. Neighbours keep the same port while
    // routeOutputs() changes what lies behind it.
    if (index == 0)
        return &mAudioOutput;
    if (index == 1)
        return &mNoteOutput;
    return nullptr;
}

// Picks the notes that leave the plug-in: its own port if it produces notes, otherwise the
// incoming source passed straight through, otherwise the shared empty port, so callers need no
// separate case for a missing source.
engine::Outport* PluginDeviceContentsNode::noteOutput() const noexcept VANTOR_NONBLOCKING
{
    if (mHasNoteOutput)
        return const_cast<engine::EventOutport*>(&mNoteOutport);
    return mNoteSource != nullptr ? mNoteSource : engine::EventOutport::emptyPort();
}

// Without a slot the outward ports forward to the plug-in's audio and notes directly; with one,
// the path is plug-in, slot, outside. Has to run again after a change of the slot, of
// mHasNoteOutput or of mNoteSource, since all three decide the route.
void PluginDeviceContentsNode::routeOutputs() noexcept VANTOR_NONBLOCKING
{
    engine::Outport* notes = noteOutput();
    if (mOutputFxSlotNode == nullptr) {
        mAudioOutput.setForward(&mAudioOutport);
        mNoteOutput.setForward(notes);
        return;
    }
    mOutputFxSlotNode->connectInport(1, notes);
    mAudioOutput.setForward(mOutputFxSlotNode->getOutport(0));
    mNoteOutput.setForward(mOutputFxSlotNode->getOutport(1));
}

void PluginDeviceContentsNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0:
        if (source != nullptr)
            mAudioInport.connect(source);
        else
            mAudioInport.disconnect();
        break;
    case 1:
        // The source is used twice: mNoteState translates it into plug-in events, and a plug-in
        // without note output passes it on, which is why the outputs are routed again.
        mNoteSource = source;
        mNoteState.setNoteSource(source);
        routeOutputs();
        break;
    default: notImplemented(); break;
    }
}

// ---- children -----------------------------------------------------------------------

NodeChildContainerBase* PluginDeviceContentsNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == m::kParameterContainer ? &mParameterNodes : nullptr;
}

void PluginDeviceContentsNode::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                   uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != m::kParameterContainer || child == nullptr)
        return;
    mParameterNodes.insertChild(child, position);
    // Container 0 holds only the parameter atoms' nodes (the contents add
    // nothing else there).
    static_cast<PluginDeviceParameterAtomNode*>(child)->setDeviceNode(this);
    // The child gets its device node before its callback is refreshed, so whatever the refresh
    // decides can already rely on that link.
    child->refreshProcessCallback();
    // The list of callbacks is not rebuilt here but at the start of the next block, so a run of
    // inserts costs one rebuild.
    mParameterStepsDirty = true;
}

void PluginDeviceContentsNode::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                   uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != m::kParameterContainer)
        return;
    // The back pointer is cleared while the child is still known here, so a removed parameter
    // cannot go on queueing changes through this node.
    if (child != nullptr)
        static_cast<PluginDeviceParameterAtomNode*>(child)->setDeviceNode(nullptr);
    mParameterNodes.removeChild(child, position);
    // mParameterSteps may still hold the removed child's callback. That is harmless because
    // processBlock() rebuilds the list before invoking it, so this flag must not be left out.
    mParameterStepsDirty = true;
}

void PluginDeviceContentsNode::clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != m::kParameterContainer)
        return;
    // Runs before the container is emptied, as the children can no longer be reached through it
    // afterwards.
    for (engine::EngineNode* child : mParameterNodes)
        static_cast<PluginDeviceParameterAtomNode*>(child)->setDeviceNode(nullptr);
    mParameterNodes.clear();
    mParameterStepsDirty = true;
}

// A parameter that gains a callback has work to do in each block, so it wakes a disabled node.
// mustStayAwake() tests the same condition, which keeps the node from suspending again while the
// callback exists.
void PluginDeviceContentsNode::childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING
{
    mParameterStepsDirty = true;
    if (child != nullptr && !child->processCallback().isEmpty() && isDisabled())
        enable();
}

void PluginDeviceContentsNode::setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING
{
    // Any index other than 0 binds to the events flag at first, but the check below returns before
    // anything is written. Losing input never disables the node here; that is left to the silence
    // count in processBlock(), so tails can ring out.
    bool& flag = index == 0 ? mUpstreamAudioActive : mUpstreamEventsActive;
    if (index != 0 && index != 1)
        return;
    if (flag == active)
        return;
    flag = active;
    if (isDisabled() && (mUpstreamAudioActive || mUpstreamEventsActive))
        enable();
}

engine::ProcessCallback PluginDeviceContentsNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&PluginDeviceContentsNode::process>(this);
}

void PluginDeviceContentsNode::enable() noexcept VANTOR_NONBLOCKING
{
    // The flag changes before the refresh, so the parent is notified of the new state and not the
    // old one.
    setDisabled(false);
    refreshAndNotifyParent();
}

void PluginDeviceContentsNode::disable() noexcept VANTOR_NONBLOCKING
{
    setDisabled(true);
    refreshAndNotifyParent();
}

// ---- messages ---------------------------------------------------------------------------

void PluginDeviceContentsNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Arguments may be null for a message without content, which reads as a count of 0. Most cases
    // below ignore a message that carries too few values instead of reading past its end.
    const int32_t count = arguments != nullptr ? arguments->getCount() : 0;
    switch (id) {
    case m::kAudioContextMessage:
        if (count >= 2)
            takeContext(*arguments);
        break;
    case m::kMainInputChannelsMessage:
        if (count >= 2)
            mInputChannels = {arguments->getInt(0), arguments->getInt(1)};
        break;
    case m::kSidechainChannelsMessage:
        if (count >= 2)
            mSidechainChannels = {arguments->getInt(0), arguments->getInt(1)};
        break;
    case m::kProxyDiedMessage:
        // The pointer is compared with the proxy held now, so a late notice about a proxy that
        // takeContext() has already replaced does not tear down its successor. Plug-in processing
        // is not stopped by a call, since the process behind it is gone.
        if (count >= 1 && mHostProxy != nullptr && arguments->getPointer(0) == mHostProxy) {
            releaseProxy();
            releaseContext();
            mIsProcessing = false;
            mHostCrashed = true;
        }
        break;
    case m::kTimeAlignmentDelayMessage:
        if (count >= 1)
            mTimeAlignmentDelay = arguments->getInt(0);
        break;
    case m::kNoteDestinationMessage:
        // An empty message or a null pointer clears the destination, and mNoteState is told in
        // either case so that it does not keep the former node.
        mNoteDestinationNode = count >= 1 ? static_cast<engine::EngineNode*>(arguments->getPointer(0)) : nullptr;
        if (mNoteDestinationNode != nullptr)
            mNoteDestinationNode->setParent(this);
        mNoteState.setNoteDestination(static_cast<EngineDeviceMidiNoteDestinationNode*>(mNoteDestinationNode));
        break;
    case m::kSupportsMpeMessage:
    case m::kNoteExpressionsMessage:
    case m::kForceMpeMessage:
        if (count < 1)
            break;
        (id == m::kSupportsMpeMessage ? mSupportsMpe
                                      : (id == m::kNoteExpressionsMessage ? mSupportsVst3NoteExpressions : mForceMpe)) =
            arguments->getBool(0);
        mNoteState.reconfigure(mSupportsVst3NoteExpressions, mForceMpe);
        break;
    case m::kPitchBendRangeMessage:
        if (count < 1)
            break;
        mPitchBendRange = arguments->getInt(0);
        mNoteState.setPitchBendRange(mPitchBendRange);
        break;
    case m::kAutoSuspendMessage:
        if (count < 1)
            break;
        mAutoSuspendMode = arguments->getInt(0);
        // Mode 0 means that the plug-in is never suspended. A node that is already suspended runs
        // no block in which it could notice the change, so it is woken here.
        if (mAutoSuspendMode == 0 && isDisabled())
            enable();
        break;
    case m::kPrepareRestartMessage: requestRestart(); break;
    // A request without an id is answered with -1, so the model still gets its report.
    case m::kUnloadMessage: unload(count >= 1 ? arguments->getInt(0) : -1); break;
    case m::kNotAutomatableValuesMessage:
        if (count >= 1 && arguments->getPointer(0) != nullptr) {
            // From here the list belongs to the node. It waits for the next block that reaches
            // queuePendingValueLists(), or for the destructor.
            auto* list = static_cast<pluginhost::NotAutomatableParameterValues*>(arguments->getPointer(0));
            // Room for ten lists; one more goes back unread rather than grow here.
            if (!base::core::appendWithinCapacity(mPendingValueLists, list))
                postToModel(m::kValuesConsumedReport, engine::Arguments::makePointer(list));
        }
        break;
    case m::kWindowOpenMessage:
        if (count < 1)
            break;
        mWindowOpen = arguments->getBool(0);
        // An open window keeps the node awake through mustStayAwake(), but a node that is already
        // disabled has to be enabled explicitly.
        if (mWindowOpen && isDisabled())
            enable();
        break;
    default: break;
    }
}

void PluginDeviceContentsNode::takeContext(engine::Arguments& arguments) noexcept VANTOR_NONBLOCKING
{
    // Gives up the references to the former pair before overwriting the pointers; both releases do
    // nothing if there is none.
    releaseProxy();
    releaseContext();
    mHostProxy = static_cast<pluginhost::PluginHostProxy*>(arguments.getPointer(0));
    mAudioContext = static_cast<pluginhost::PluginAudioContext*>(arguments.getPointer(1));
    // A message with two values means no note output. This has to be set before routeOutputs(),
    // which reads it to choose the note port.
    mHasNoteOutput = arguments.getCount() >= 3 && arguments.getBool(2);
    routeOutputs();
    // The new context has not been started, so clearing this lets the next processBlock() see a
    // difference from mShouldProcess and make the Start call.
    mIsProcessing = false;
    mNoteState.setAudioContext(mAudioContext);
    // process() goes silent and disables the node while this is set, so a new context after a
    // crash is used only once it is cleared.
    mHostCrashed = false;
    if (isDisabled())
        enable();
}

void PluginDeviceContentsNode::releaseContext() noexcept VANTOR_NONBLOCKING
{
    // The note state holds the same pointer without going through this node, so it is cleared
    // first and never outlives the reference given up below.
    mNoteState.setAudioContext(nullptr);
    if (mAudioContext != nullptr)
        ModelThreadRelease::releaseObject(std::exchange(mAudioContext, nullptr));
}

void PluginDeviceContentsNode::releaseProxy() noexcept VANTOR_NONBLOCKING
{
    if (mHostProxy != nullptr)
        ModelThreadRelease::releaseObject(std::exchange(mHostProxy, nullptr));
}

// Callers in this file pass string literals, which live as long as the program, so it does not
// matter whether the queue copies the text or keeps the pointer. Text built in a local buffer
// would need that settled first. A refused report is ignored.
void PluginDeviceContentsNode::report(const char* text) noexcept VANTOR_NONBLOCKING
{
    (void)engine::processorReports().enqueue(text);
}

void PluginDeviceContentsNode::unload(int32_t requestId) noexcept VANTOR_NONBLOCKING
{
    // Stopping needs the context, so it comes before the releases. deactivate() may itself have
    // released the context, after a failed call or for a pending restart; releaseContext() then
    // finds null. The report goes out last and on every path, so the model is not left waiting.
    if (mIsProcessing)
        deactivate();
    releaseContext();
    releaseProxy();
    postToModel(m::kReleasedReport, engine::Arguments::makeInt(requestId));
}

// ---- restart and fades --------------------------------------------------------------

void PluginDeviceContentsNode::setFadeStepFor(double sampleRate) noexcept VANTOR_NONBLOCKING
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // rates, before the division below.
    if (!(sampleRate > 0.0) || sampleRate == mFadeSampleRate)
        return;
    mFadeSampleRate = sampleRate;
    // The gain moves by this much per sample, so a full fade takes sampleRate / kFadeRate samples
    // and lasts the same time at any sample rate.
    mFadeStep = kFadeRate / static_cast<float>(std::nearbyint(sampleRate));
    // A fade under way keeps its direction and goes on from its current gain with the new step.
    if (mFadeIncrement > 0.0f)
        mFadeIncrement = mFadeStep;
    else if (mFadeIncrement < 0.0f)
        mFadeIncrement = -mFadeStep;
}

void PluginDeviceContentsNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNodeWithChildren::activate();
    // Fades in from wherever the gain stands. After a completed restart it stands at 0, so the
    // plug-in rises from silence; a fade-out that was interrupted turns round without a jump.
    if (mFadeTarget != 1.0f) {
        mFadeTarget = 1.0f;
        mFadeIncrement = mFadeGain < 1.0f ? mFadeStep : (mFadeGain > 1.0f ? -mFadeStep : 0.0f);
    }
}

void PluginDeviceContentsNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    // Clears the last block from the buffer, because readers may still look at this port when the
    // node no longer runs.
    makeSilent(*mAudioOutport.buffer());
    ComponentNodeWithChildren::deactivate();
    // This makes its own beginCall() and endProcessing() pair, so it must not be entered while a
    // block's call is still open; processBlock() closes its call first.
    if (mAudioContext != nullptr && !mHostCrashed && mIsProcessing) {
        mIsProcessing = false;
        int32_t unused = 0;
        if (beginCall()) {
            if (call(Call::Stop, 0, false, true, unused))
                mAudioContext->mIsProcessing = false;
            // A failed Stop goes through hostFailed(), which ends the call and releases the
            // context, so the pointer has to be tested again.
            if (mAudioContext != nullptr)
                mAudioContext->endProcessing();
        }
    }
    // The plug-in is stopped by now, so a restart that waited for the fade-out can be answered.
    sendReadyToRestartIfPending();
}

// Gets the plug-in to a stop and then answers, by one of three routes: at once if it is not
// running, through deactivate() if it is already faded to 0, or after a fade-out that
// processBlock() completes in later blocks.
void PluginDeviceContentsNode::requestRestart() noexcept VANTOR_NONBLOCKING
{
    report("PluginDeviceContentsNode request restart processing");
    if (!mIsProcessing || isDisabled()) {
        report("PluginDeviceContentsNode not processing so sending ready to restart processing message");
        releaseContext();
        postToModel(m::kReadyToRestartReport, nullptr);
        return;
    }
    // Set before deactivate(), which ends in sendReadyToRestartIfPending() and sends nothing
    // unless this is true.
    mRestartPending = true;
    if (mFadeGain == 0.0f) {
        deactivate();
        return;
    }
    report("Starting fade out because request restart processing");
    // If a fade-out is already running it is left alone and simply serves this request as well.
    if (mFadeTarget != 0.0f) {
        mFadeTarget = 0.0f;
        mFadeIncrement = -mFadeStep;
    }
}

void PluginDeviceContentsNode::sendReadyToRestartIfPending() noexcept VANTOR_NONBLOCKING
{
    // Several paths end here, such as deactivate() and a suspending block; clearing the flag below
    // makes sure that one request gets one answer.
    if (!mRestartPending)
        return;
    report("Sending ready to restart processing");
    releaseContext();
    mRestartPending = false;
    // Gain and target both rest at 0, so the next activate() sees a target other than 1 and starts
    // a fade-in from silence.
    mFadeTarget = 0.0f;
    mFadeIncrement = 0.0f;
    mFadeGain = 0.0f;
    postToModel(m::kReadyToRestartReport, nullptr);
}

// ---- the context's calls --------------------------------------------------------------

bool PluginDeviceContentsNode::beginCall() noexcept VANTOR_NONBLOCKING
{
    // Opens the context on the audio block of this processing thread. A true result has to be
    // paired with endProcessing(); after a false one there is nothing to close.
    if (mAudioContext->beginProcessing(mProcessorIndex))
        return true;
    const pluginhost::PluginAudioMemory memory = pluginhost::getPluginAudioMemory();
    // Tells a missing block from a dead host. With 4 blocks, index 3 is present and index 4 is
    // not; in the latter case the context is kept and the next block tries again, and the report
    // is made once per node.
    const bool hasBlock = mProcessorIndex >= 0 && mProcessorIndex < memory.blockCount;
    if (memory.view != nullptr && !hasBlock && !mAudioContext->hasFailed()) {
        // Not the host's fault: this thread's block is missing.
        if (!std::exchange(mNoBlockReported, true))
            report("PluginDeviceContentsNode: no plug-in audio block for this processing thread");
        return false;
    }
    hostFailed();
    return false;
}

// Needs a successful beginCall() before it. When it answers false, hostFailed() has already
// released the context and mAudioContext is null, so the caller must not touch the context again,
// not even through a reference taken earlier.
bool PluginDeviceContentsNode::call(Call what, int32_t frames, bool inputActive, bool realtime,
                                    int32_t& result) noexcept VANTOR_NONBLOCKING
{
    bool done = false;
    // A local context calls the plug-in on this thread; a remote one writes
    // and reads its worker pipe with the answer bound of the proxy (a host
    // that does not answer in time is killed). RealtimeSanitizer sees both.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, done = callCatching(*mAudioContext, static_cast<int32_t>(what), frames,
                                                                inputActive, realtime, result););
    // A remote context answers a dead host as a failed call.
    done = done && !mAudioContext->hasFailed();
    if (!done)
        hostFailed();
    return done;
}

void PluginDeviceContentsNode::hostFailed() noexcept VANTOR_NONBLOCKING
{
    // May be reached from beginCall(), where the context was possibly never bound, so the call is
    // closed only if one is open, and before the reference is given up.
    if (mAudioContext != nullptr && mAudioContext->isBound())
        mAudioContext->endProcessing();
    releaseContext();
    mIsProcessing = false;
    // The proxy is kept; it goes with kProxyDiedMessage, an unload or the next context. Disabling
    // is left to process(), which checks this flag after a failed block.
    mHostCrashed = true;
}

// ---- the block -------------------------------------------------------------------------

void PluginDeviceContentsNode::silenceOutputs() noexcept VANTOR_NONBLOCKING
{
    makeSilent(*mAudioOutport.buffer());
    mNoteOutport.buffer()->clear();
}

void PluginDeviceContentsNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The output port was built for kMaxFrames, so a longer block is cut to that length and a
    // negative one counts as empty.
    const int32_t frames = std::clamp(time->frames, 0, kMaxFrames);
    // Runs ahead of the context check, so the root module is processed even in a block where no
    // plug-in is loaded.
    if (mRootModuleNode != nullptr)
        engine::ProcessCallback::invoke(mRootModuleNode->processCallback(), time);
    if (mAudioContext == nullptr || mHostCrashed) {
        // One silent block is written before the node goes to sleep, so the last audible block
        // does not remain in the buffers. A new context enables it again.
        silenceOutputs();
        disable();
        return;
    }
    setFadeStepFor(time->sampleRate);
    mProcessorIndex = time->processorIndex;
    if (!processBlock(time, frames)) {
        silenceOutputs();
        // A block can also fail because this thread has no audio block. The context is then still
        // there and the node stays enabled to try again.
        if (mAudioContext == nullptr || mHostCrashed)
            disable();
    }
    // Calls made between blocks, such as the Stop on unload, use index 0 and not that of whichever
    // thread ran last.
    mProcessorIndex = 0;
}

bool PluginDeviceContentsNode::processBlock(engine::BlockTimeInfo* time, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (!beginCall())
        return false;
    pluginhost::PluginAudioContext& context = *mAudioContext;
    int32_t unused = 0;
    // After takeContext(), a suspend or a stop, mIsProcessing is false, so the first block starts
    // the plug-in before anything is queued for it.
    if (mShouldProcess != mIsProcessing) {
        mIsProcessing = mShouldProcess;
        if (mIsProcessing) {
            if (!call(Call::Start, 0, false, true, unused))
                return false;
            context.mIsProcessing = true;
            // After a suspend the count is still above its limit; without the reset, a woken
            // plug-in could be suspended again in its first quiet block.
            mSilentSamples = 0;
        }
    }
    // The counts belong to one block. Input lists are filled by appending at the count, and an
    // output count left over would have the previous block's events read again.
    if (context.mParameterChangeCount != nullptr)
        *context.mParameterChangeCount = 0;
    if (context.mInputEventCount != nullptr)
        *context.mInputEventCount = 0;
    if (context.mOutputEventCount != nullptr)
        *context.mOutputEventCount = 0;

    // Has to precede invokeAll(), since the list may hold callbacks of children that are gone.
    // Value lists come after the steps, so a listed value stands behind whatever the steps queued;
    // everything is in place before the Process call.
    if (mParameterStepsDirty)
        rebuildParameterSteps();
    mParameterSteps.invokeAll(time);
    queuePendingValueLists();
    copyInputs(time, frames);
    if (context.mInputEventCapacity > 0 && mNoteState.hasNoteSource())
        mNoteState.translate(time);
    writeTimeInfo(*time, frames);

    const bool inputActive = mUpstreamAudioActive || mUpstreamEventsActive;
    if (inputActive)
        mSilentSamples = 0;
    int32_t result = 0;
    if (!call(Call::Process, frames, inputActive, true, result))
        return false;
    // Fades the plug-in's output channels in place, so it has to come before writeOutput() reads
    // them.
    runFade(frames);
    // A result of 1 is the plug-in's wish to keep running; mustStayAwake() honours it too.
    if (result == 1)
        mSilentSamples = 0;
    writeOutput(time, frames);
    writeNoteOutput(*time, frames);
    // The slot reads the audio and note ports written just above, so it runs after them.
    if (mOutputFxSlotNode != nullptr)
        engine::ProcessCallback::invoke(mOutputFxSlotNode->processCallback(), time);

    // The limit is two seconds of output below the threshold. At 48000 Hz that is 96000 samples,
    // so with blocks of 512 the 188th silent block in a row (96256 samples) is the first to pass
    // it.
    const bool suspending = !mustStayAwake(result) && mSilentSamples > static_cast<int64_t>(2.0 * time->sampleRate);
    if (suspending) {
        // The Stop call needs the call that is still open, hence the place before endProcessing().
        // If it fails, the context has been released and the reference above must not be used.
        suspend();
        if (mAudioContext == nullptr)
            return false;
    }
    context.endProcessing();
    // A finished fade-out ends here. The call is already closed, as deactivate() opens one of its
    // own; after a suspend it finds the plug-in stopped and skips the Stop.
    if (mFadeGain == 0.0f && mFadeTarget == 0.0f)
        deactivate();
    // A suspended node runs no more blocks, so a fade-out in progress would never finish and the
    // restart would go unanswered. If deactivate() has just answered, this does nothing.
    if (suspending)
        sendReadyToRestartIfPending();
    return true;
}

void PluginDeviceContentsNode::rebuildParameterSteps() noexcept VANTOR_NONBLOCKING
{
    mParameterStepsDirty = false;
    mParameterSteps.clear();
    for (engine::EngineNode* child : mParameterNodes)
        if (!child->processCallback().isEmpty())
            (void)mParameterSteps.push(child->processCallback());
}

// Adds a change at the start of the block, or overwrites the previous entry. Without a context or
// its lists the change is ignored, so parameter nodes may call this at any time.
void PluginDeviceContentsNode::queueParameterChange(int32_t parameterIndex, float value,
                                                    bool noEcho) noexcept VANTOR_NONBLOCKING
{
    pluginhost::PluginAudioContext* context = mAudioContext;
    if (context == nullptr || context->mParameterChangeCount == nullptr || context->mParameterChanges == nullptr)
        return;
    const float v = clampUnit(value);
    const uint16_t index = static_cast<uint16_t>(parameterIndex);
    const uint16_t flags = noEcho ? pluginhost::PluginParameterChange::NO_ECHO : uint16_t{0};
    const int32_t count = countWithin(context->mParameterChangeCount, context->mParameterChangeCapacity);
    if (count > 0) {
        pluginhost::PluginParameterChange& last = context->mParameterChanges[count - 1];
        // Merges with the last entry if it has the same index and offset 0, whatever its echo
        // flag. Setting 7 to 0.2 and then to 0.5 leaves one entry of 0.5, while 7, 8, 7 makes
        // three, which keeps their order.
        if (last.parameterIndex == index && (last.offsetAndFlags & ~pluginhost::PluginParameterChange::NO_ECHO) == 0) {
            last.value = v;
            last.offsetAndFlags = flags;
            return;
        }
    }
    // Tested after the merge, so even a full queue can still take a newer value for its last
    // entry. Anything else is dropped and counted, never written past the end.
    if (count >= context->mParameterChangeCapacity) {
        ++mDroppedParameterChanges;
        return;
    }
    context->mParameterChanges[count] = {v, index, flags};
    *context->mParameterChangeCount = count + 1;
}

// A value is queued when no later list holds its index: mLatestList says,
// per index, the last list that holds it. Every list marks its indexes
// first (a mark left from an earlier block is overwritten before it is
// read), then the lists are queued in order: two passes over the values.
void PluginDeviceContentsNode::queuePendingValueLists() noexcept VANTOR_NONBLOCKING
{
    const size_t lists = mPendingValueLists.size();
    const auto key = [](int32_t parameterIndex) noexcept VANTOR_NONBLOCKING {
        return static_cast<uint16_t>(parameterIndex); // as queued for the plug-in
    };
    // Marks are needed from two lists on. If list 0 holds parameters 3 and 5 and list 1 holds 5,
    // the marks become 3:0 and 5:1, so list 0 queues 3 alone and list 1 queues 5.
    if (lists > 1)
        for (size_t l = 0; l < lists; ++l)
            for (const auto& value : mPendingValueLists[l]->mValues)
                mLatestList[key(value.parameterIndex)] = static_cast<uint8_t>(l);
    for (size_t l = 0; l < lists; ++l) {
        const auto& values = mPendingValueLists[l]->mValues;
        for (const auto& value : values)
            if (lists == 1 || mLatestList[key(value.parameterIndex)] == l)
                queueParameterChange(value.parameterIndex, value.value, true);
        // Ownership goes back with this message, so it follows the last read of the list; clear()
        // below drops the bare pointers without touching the lists.
        postToModel(m::kValuesConsumedReport, engine::Arguments::makePointer(mPendingValueLists[l]));
    }
    mPendingValueLists.clear();
}

// Fills one or two of the plug-in's input channels from a source. Channels {2, -1} put a mono
// version into input 2, and {0, 1} fill a stereo pair. With no source, silence is written so that
// the plug-in does not read the previous block again.
void PluginDeviceContentsNode::copyInput(const engine::AudioBuffer* source, const std::array<int32_t, 2>& channels,
                                         int32_t frames) noexcept VANTOR_NONBLOCKING
{
    auto& inputs = mAudioContext->mInputs;
    const auto channel = [&](int32_t index) noexcept VANTOR_NONBLOCKING -> float* {
        // Channel numbers arrive by message and may not fit the context in use, so one outside its
        // inputs counts as absent.
        return index >= 0 && static_cast<size_t>(index) < inputs.size() ? inputs[static_cast<size_t>(index)] : nullptr;
    };
    float* first = channel(channels[0]);
    if (first == nullptr)
        return;
    float* second = channel(channels[1]);
    if (channels[1] == -1 || inputs.size() < 2 || second == nullptr) {
        if (source != nullptr)
            engine::AudioBuffer::copyToMonoArray(*source, first, frames);
        else
            std::fill_n(first, frames, 0.0f);
        return;
    }
    if (source != nullptr && source->channels == 1) {
        // A mono source feeds both channels.
        engine::AudioBuffer::copyToPlanar(*source, {first, first}, frames);
        std::copy_n(first, frames, second);
    } else if (source != nullptr && source->channels == 2) {
        engine::AudioBuffer::copyToPlanar(*source, {first, second}, frames);
    } else {
        std::fill_n(first, frames, 0.0f);
        std::fill_n(second, frames, 0.0f);
    }
}

void PluginDeviceContentsNode::copyInputs(engine::BlockTimeInfo* time, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (mInputChannels[0] != -1)
        copyInput(mAudioInport.isConnected() ? mAudioInport.buffer() : nullptr, mInputChannels, frames);
    if (mSidechainChannels[0] == -1)
        return;
    const engine::AudioBuffer* sidechain = nullptr;
    if (mSidechainNode != nullptr) {
        // The sidechain is processed here, on demand, so its buffer is current when it is copied.
        // If there is no node or no buffer, the channels are filled with silence.
        engine::ProcessCallback::invoke(mSidechainNode->processCallback(), time);
        if (engine::Outport* port = mSidechainNode->getOutport(0))
            sidechain = static_cast<const engine::AudioBuffer*>(port->findBuffer());
    }
    copyInput(sidechain, mSidechainChannels, frames);
}

// Describes the transport as it was mTimeAlignmentDelay samples ago, taking values from the
// histories and falling back to the current block where a history has nothing to give.
void PluginDeviceContentsNode::writeTimeInfo(const engine::BlockTimeInfo& time,
                                             int32_t frames) noexcept VANTOR_NONBLOCKING
{
    pluginhost::PluginTimeInfo* info = mAudioContext->mTimeInfo;
    if (info == nullptr)
        return;
    const int32_t d = mTimeAlignmentDelay;
    // At least 1, so that n - 1 is a valid frame even in an empty block.
    const int32_t n = frames > 0 ? frames : 1;
    const uint8_t* firstFlags = time.flagHistory.lookBack(n, 0, d);
    const uint8_t* lastFlags = time.flagHistory.lookBack(n, n - 1, d);
    // Playing at either the first or the last frame counts, so a block in which the transport
    // starts or stops is still reported as playing.
    const bool playing = (firstFlags != nullptr || lastFlags != nullptr)
                             ? ((firstFlags != nullptr && (*firstFlags & engine::kTransportPlayingFlag) != 0) ||
                                (lastFlags != nullptr && (*lastFlags & engine::kTransportPlayingFlag) != 0))
                             : time.playing != 0;
    const double* tempo = time.tempoHistory.lookBack(n, 0, d);
    info->sampleRate = time.sampleRate;
    info->tempo = tempo != nullptr ? *tempo : (time.tempo != nullptr ? time.tempo[0] : 0.0);
    // While stopped, the stored positions are not updated, so the plug-in keeps seeing the place
    // where playback ended.
    if (playing) {
        const int64_t* position = time.positionHistory.lookBack(n, 0, d);
        mLastBeatPosition = static_cast<double>(position != nullptr ? *position : time.beatPositionAt(0)) * kBeatScale;
        const double reciprocal = time.sampleRate > 0.0 ? 1.0 / time.sampleRate : 0.0;
        // A delay of 480 samples at 48000 Hz is 0.01 s, so 2.0 s becomes 1.99 s. Just after the
        // start the result is held at 0 instead of going negative.
        mLastTimeInSeconds = std::max(0.0, time.transportSeconds - d * reciprocal);
        mLastSamplePosition = static_cast<int64_t>(
            static_cast<double>(std::max<int64_t>(0, time.samplePosition - static_cast<int64_t>(d))));
    }
    info->beatPosition = mLastBeatPosition;
    info->timeInSeconds = mLastTimeInSeconds;
    info->systemTime = static_cast<double>(static_cast<uint64_t>(time.timeStamp));
    info->barStartBeats = 0.0;
    info->loopStartBeats = static_cast<double>(time.loopStart) * kBeatScale;
    info->loopEndBeats = static_cast<double>(time.loopEnd) * kBeatScale;
    info->inputLatency = d;
    // Each part is held at 0 by itself, so a large delay cannot eat into the other one. With
    // hostOffset 256, d 64, hostFrames 512 and 128 frames this gives 192 + 384 = 576.
    info->outputLatency = std::max(0, time.hostOffset - d) + std::max(0, time.hostFrames - frames);
    info->samplePosition = mLastSamplePosition;
    // Bit 0 is playing, 2 a start and 3 a stop within the delayed block, 4 the loop, 5 recording
    // and 6 automation writing. Playing with the loop on gives 1 + 16 = 17.
    int32_t flags = playing ? 1 : 0;
    if (time.findFirstStart(d) >= 0)
        flags |= 1 << 2;
    if (time.findFirstStop(d) >= 0)
        flags |= 1 << 3;
    if (time.loopOn != 0)
        flags |= 1 << 4;
    if (time.recording != 0)
        flags |= 1 << 5;
    if (time.writingArrangerAutomation != 0)
        flags |= 1 << 6;
    info->flags = flags;
    const engine::TimeSignature signature{time.timeSignatureAt(0).word};
    info->timeSignatureNumerator = static_cast<uint16_t>(signature.numerator());
    info->timeSignatureDenominator = static_cast<uint16_t>(signature.denominator());
    info->beatUnit = signature.beatLength();
    info->transportValue1 = static_cast<int16_t>(time.indexes[0]);
    info->transportValue2 = static_cast<int16_t>(time.indexes[1]);
}

void PluginDeviceContentsNode::runFade(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (mFadeGain == mFadeTarget)
        return;
    const float start = mFadeGain;
    const float increment = mFadeIncrement;
    float g = start;
    const auto step = [increment](float gain) noexcept VANTOR_NONBLOCKING {
        const float next = gain + increment;
        // Holding the gain to 0 and 1 makes it land exactly on the target, which the equality
        // tests on the gain here and in processBlock() depend on.
        return next < 0.0f ? 0.0f : (next > 1.0f ? 1.0f : next);
    };
    const auto& outputs = mAudioContext->mOutputs;
    if (outputs.empty()) {
        // Nothing to fade: the gain moves all the same, so a restart completes.
        for (int32_t i = 0; i < frames; ++i)
            g = step(g);
    }
    for (float* channel : outputs) {
        // Each channel starts again from the same gain, so all of them follow one curve and the
        // stereo image does not shift.
        g = start;
        for (int32_t i = 0; i < frames; ++i) {
            g = step(g);
            // Bends the straight ramp into an S curve with a soft start and end: a gain of 0.25
            // becomes 0.15625, 0.5 stays 0.5, and 0 and 1 are unchanged.
            channel[i] *= g * g * (3.0f - 2.0f * g);
        }
    }
    mFadeGain = g;
    if ((g == 0.0f && increment < 0.0f) || (g == 1.0f && increment > 0.0f))
        mFadeIncrement = 0.0f;
}

// Fills the audio port from the output chains if they have work, else from the plug-in's first one
// or two outputs, else from the node's own input. The first two also keep the silence count that
// decides on suspending.
void PluginDeviceContentsNode::writeOutput(engine::BlockTimeInfo* time, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *mAudioOutport.buffer();
    if (mOutputChainsNode != nullptr && !mOutputChainsNode->processCallback().isEmpty()) {
        // The chains read from this context and mix into this buffer, so both are handed over anew
        // for the block before they run.
        mOutputChainsNode->setBlockSources(mAudioContext, &out);
        engine::ProcessCallback::invoke(mOutputChainsNode->processCallback(), time);
        if (mOutputChainsNode->silent()) {
            mSilentSamples += frames;
            makeSilent(out);
        } else {
            mSilentSamples = 0;
        }
        return;
    }
    const auto& outputs = mAudioContext->mOutputs;
    if (!outputs.empty()) {
        float* left = outputs[0];
        // A plug-in with a single output is heard on both sides.
        float* right = outputs.size() > 1 ? outputs[1] : outputs[0];
        const float peak = engine::AudioBuffer::setStereoFromPlanar(out, {left, right}, frames);
        // The negated comparison also catches a NaN peak, which is then replaced by silence like
        // any output below the threshold.
        if (!(peak >= kSilenceThreshold)) {
            makeSilent(out);
            mSilentSamples += frames;
        } else {
            mSilentSamples = 0;
        }
        return;
    }
    // A plug-in without audio outputs lets a stereo input through. The silence count is left
    // alone, so such a plug-in gathers none towards a suspend.
    if (mAudioInport.isConnected() && mAudioInport.buffer() != nullptr && mAudioInport.buffer()->channels == 2)
        engine::AudioBuffer::copyFrom(out, *mAudioInport.buffer(), frames);
    else
        makeSilent(out);
}

void PluginDeviceContentsNode::writeNoteOutput(const engine::BlockTimeInfo& time,
                                               int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const pluginhost::PluginAudioContext& context = *mAudioContext;
    if (!mHasNoteOutput || context.mOutputEventCapacity <= 0 || context.mOutputEvents == nullptr)
        return;
    auto* buffer = static_cast<engine::EventBuffer<engine::NoteEvent>*>(mNoteOutport.buffer());
    buffer->clear();
    engine::NoteEventWriter& writer = mNoteMidiWriter.writer();
    writer.setOutput(buffer);
    // The delay is 20 ms in samples, 960 at 48000 Hz.
    writer.setRepeatDelay(static_cast<int32_t>(time.sampleRate * 0.02));
    const int32_t written = context.mOutputEventCount != nullptr ? *context.mOutputEventCount : 0;
    const int32_t count = countWithin(context.mOutputEventCount, context.mOutputEventCapacity);
    // Events the host counted beyond the capacity are not read, just tallied: 300 with room for
    // 256 adds 44.
    if (written > count)
        mRefusedOutputEvents += static_cast<uint64_t>(written - count);
    const int32_t lastOffset = frames > 0 ? frames - 1 : 0;
    int32_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const pluginhost::PluginEvent& event = context.mOutputEvents[i];
        // Keeps offsets in the block and in rising order. In a block of 128 frames, 10, 5 and 200
        // become 10, 10 and 127. previous never exceeds lastOffset, so the clamp range stays
        // valid.
        int32_t offset = std::clamp<int32_t>(event.sampleOffset, previous, lastOffset);
        previous = offset;
        const int32_t at = offset << 8;
        uint16_t channel = 0;
        uint16_t key = 0;
        float value = 0.0f;
        // The fields are copied out bytewise because the data bytes need not be aligned: channel
        // in bytes 0 and 1, key in 2 and 3, value in 4 to 7. For a MIDI event the same bytes are
        // the raw message and these three go unused.
        std::memcpy(&channel, event.data, 2);
        std::memcpy(&key, event.data + 2, 2);
        std::memcpy(&value, event.data + 4, 4);
        switch (event.kind) {
        case pluginhost::PLUGIN_EVENT_MIDI:
            // Packs the message with its first byte lowest, so 0x90, 0x3C, 0x64 becomes 0x643C90.
            mNoteMidiWriter.writeNoteEvents(
                {at, uint32_t{event.data[0]} | (uint32_t{event.data[1]} << 8) | (uint32_t{event.data[2]} << 16)});
            break;
        case pluginhost::PLUGIN_EVENT_NOTE_ON: mNoteMidiWriter.noteOn(at, channel, key, clampUnit(value)); break;
        case pluginhost::PLUGIN_EVENT_NOTE_OFF: mNoteMidiWriter.noteOff(at, channel, key, clampUnit(value)); break;
        case pluginhost::PLUGIN_EVENT_NOTE_EXPRESSION:
            // Byte 8 holds the kind of expression; 4 is passed on as key pressure and the others
            // are skipped without being counted as refused.
            if (event.data[8] == 4)
                mNoteMidiWriter.setKeyPressure(at, channel, key, clampUnit(value));
            break;
        default: ++mRefusedOutputEvents; break;
        }
    }
    writer.endBlock(frames);
    // The writer is detached once the block is closed, so it keeps no pointer to the port's buffer
    // between blocks.
    writer.setOutput(nullptr);
}

// Lists what rules out a suspend however long the output is silent. A plug-in with note output is
// included, as its silence in audio says nothing about the notes it may still send.
bool PluginDeviceContentsNode::mustStayAwake(int32_t result) const noexcept VANTOR_NONBLOCKING
{
    if (result == 1 || mWindowOpen || mAutoSuspendMode == 0 || mHasNoteOutput)
        return true;
    for (engine::EngineNode* child : mParameterNodes)
        if (!child->processCallback().isEmpty())
            return true;
    return false;
}

// Expects the block's call to be open and leaves closing it to processBlock(). A failed Stop
// leaves mAudioContext null, which the caller has to check; the node is disabled either way.
void PluginDeviceContentsNode::suspend() noexcept VANTOR_NONBLOCKING
{
    if (mIsProcessing) {
        mIsProcessing = false;
        int32_t unused = 0;
        if (call(Call::Stop, 0, false, true, unused))
            mAudioContext->mIsProcessing = false;
    }
    disable();
}

// ---- made by the contents ---------------------------------------------------------------

engine::EngineNodePtr makePluginDeviceContentsNode(PluginDeviceContents& contents)
{
    // The settings are copied into a plain structure for the constructor; later changes reach the
    // node as messages.
    PluginDeviceContentsSetup setup;
    if (contents.getDeviceType() != nullptr)
        setup.deviceType = contents.getDeviceType()->getValueId();
    // Contents without an auto-suspend setting use mode 2, which allows suspending, unlike mode 0.
    setup.autoSuspendMode = contents.getAutoSuspend() != nullptr ? contents.getAutoSuspend()->getValueId() : 2;
    setup.timeAlignmentDelay = contents.getTransportTimeAlignmentDelay();
    setup.supportsMpe = contents.getSupportsMpe();
    setup.forceMpe = contents.getForceMpe();
    setup.supportsVst3NoteExpressions = contents.getSupportsVst3NoteExpressions();
    setup.pitchBendRange = static_cast<int8_t>(contents.getMpePitchBendRange());
    setup.keyExpressions = contents.getPluginApi() == 1;
    auto node = std::make_unique<PluginDeviceContentsNode>(&contents, setup);
    if (PluginAudioSidechainRoutingComponent* sidechain = contents.getAudioSidechainRoutingComponent())
        node->setSidechainNode(sidechain->provideNode());
    // If the container's node is of another type the cast gives null, and writeOutput() then uses
    // the plug-in's first outputs.
    if (PluginMultioutDeviceChainContainer* chains = contents.getOutputChains())
        node->setOutputChainsNode(dynamic_cast<PluginMultioutDeviceChainContainerNode*>(chains->provideNode()));
    if (PluginRootGenericModule* module = contents.getPluginRootGenericModule())
        node->setRootModuleNode(module->provideNode());
    node->embedOutputFxSlot(contents.getOutputFxChain());
    for (uint64_t i = 0; i < contents.getParameterCount(); ++i)
        if (PluginDeviceParameterAtom* parameter = contents.getParameter(i))
            if (engine::EngineNode* child = parameter->provideNode())
                node->addChild(m::kParameterContainer, child, static_cast<uint32_t>(i));
    return node;
}

} // namespace zrv::core
