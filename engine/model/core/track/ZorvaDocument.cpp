/*
 * Ties the project model to the audio engine: property edits become node messages or process-wide
 * atomics, and edits of the nine owned lists become child insertions and removals on the
 * document's node. List edits pass through containerList, which pairs a container number with its
 * list, and through nodePosition, which turns a list index into a place among the members that
 * have nodes. The render queue takes the engine over for offline work, or hooks a bounce into its
 * running blocks, and gives the engine back through scope objects on the ways out. Values shared
 * with other threads go through the atomics at the top or through posted messages. Release order
 * matters throughout: whatever a block may still use is let go only after that block has ended.
 */
#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/ports/PortObserver.h"
#include "engine/model/core/rendering/AudioRenderingSubTask.h"
#include "engine/model/core/rendering/BounceProgressCallback.h"
#include "engine/model/core/rendering/RealtimeBounce.h"
#include "engine/model/core/rendering/RenderingTask.h"
#include "engine/model/core/transport/Transport.h"

#include "engine/media/MediaQueue.h"
#include "engine/media/SampleWriter.h"
#include "engine/media/timestretch/ElastiqueStretch.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/sequencing/TrackSequencer.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/FixedPoint.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/io/audio/OfflineRendering.h"

#include "zorva_core/ClipLauncherPostRecordingAction.h"
#include "zorva_core/LaunchQuantization.h"
#include "zorva_core/SampleBitDepth.h"

#include "ostrel/core/objects/Relationship.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/system/Report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zrv::core {

namespace {

// Starts out as a pointer to an empty string, and publishProjectDirectory stores a freshly made
// string, so readers need no null check. A reader holds its own reference, so replacing the
// directory does not free the text it is still reading.
std::atomic<std::shared_ptr<const std::string>> gProjectDirectory{std::make_shared<const std::string>()};
// This flag and the next are stored and loaded relaxed: each stands alone, and no other data is
// published along with it.
std::atomic<bool> gCompensateLatency{false};
std::atomic<bool> gAssigningPluginPreset{false};
// Not owned. The pointer is stored with release and loaded with acquire, so whatever was set up in
// the control before it was registered is visible to the thread that loads it.
std::atomic<PluginWindowControl*> gPluginWindows{nullptr};

// A line on standard output, in one write.
void writeLine(const std::string& text)
{
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::string toStd(const base::core::String& s) { return s.toStdString(); }

// The item's place in the container: the members before it with a node.
int64_t nodePosition(const ostrel::core::OneToManyRelationship& list, uint64_t index)
{
    int64_t position = 0;
    // Members without a node are skipped, because the container does not hold them. With A (node),
    // B (none) and C (node), index 3 gives position 2 and index 1 gives 1. The item at index
    // itself is not counted, so the answer is the same before and after it is inserted there.
    for (uint64_t i = 0; i < index && i < list.getCount(); ++i) {
        const auto* owner = dynamic_cast<const engine::NodeOwner*>(list.getItem(i));
        if (owner != nullptr && owner->getNode() != nullptr)
            ++position;
    }
    return position;
}

int32_t sampleFormatOf(const SampleBitDepth* depth)
{
    if (depth == SampleBitDepth::int24())
        return engine::SAMPLE_FORMAT_INT24;
    if (depth == SampleBitDepth::float32())
        return engine::SAMPLE_FORMAT_FLOAT32;
    // The depths are compared by instance, not by value; a null depth, like one that matched
    // neither test above, ends as 16 bit.
    return engine::SAMPLE_FORMAT_INT16;
}

// A real-time bounce's beat markers, posted to the document as report 5 for
// the model thread.
class WarpMarkerPoster final : public RealtimeBounceMarkers {
public:
    WarpMarkerPoster(ZorvaDocument& document, RenderingTask& task) : mDocument(document), mTask(task) {}
    // Called inside a block, so it must not wait: it packs the marker and posts it. Without a
    // manager or a pack the marker is dropped. The pack's order is task, beats, seconds, which
    // receiveNodeMessage reads back as arguments 0, 1 and 2.
    void addWarpMarker(double beats, double seconds) noexcept VANTOR_NONBLOCKING override
    {
        engine::NodeManager* manager = engine::NodeManager::ofEngine();
        if (manager == nullptr)
            return;
        engine::ArgumentsPtr pack = engine::Arguments::makePointer(&mTask);
        if (!pack)
            return;
        pack->addDouble(beats);
        pack->addDouble(seconds);
        (void)manager->postToModel(&mDocument, ZorvaDocument::kWarpMarkerReport, std::move(pack));
    }

private:
    // Both are references, so the poster must not outlive the bounce call that made it; HookScope
    // in renderQueuedTask sees to that.
    ZorvaDocument& mDocument;
    RenderingTask& mTask;
};

// A real-time bounce on the document's time: the transport's positions
// and beat ticks are in the root's block time, not the engine's.
class DocumentBounceHook final : public engine::RealtimeRenderTask {
public:
    DocumentBounceHook(const engine::RealtimeBounceRequest& request, const ZorvaDocumentNode& root)
        : mBounce(request), mRoot(root)
    {
    }
    void prepare(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override { mBounce.prepare(time); }
    bool finish(engine::BlockTimeInfo&) noexcept VANTOR_NONBLOCKING override
    {
        // The engine's own block time is ignored on purpose here, while prepare passes it through;
        // the range's end must be judged on the same clock as the transport's beat ticks.
        return mBounce.process(mRoot.documentTime());
    }
    void waitForFiles() { mBounce.waitForFiles(); }

private:
    RealtimeBounceRenderTask mBounce;
    const ZorvaDocumentNode& mRoot;
};

// Commits the open transaction (applied and drained at once in
// immediate-apply mode) and begins the next.
void commitAndBegin(engine::NodeManager* manager)
{
    if (manager == nullptr)
        return;
    // Only the commit depends on an open transaction; the begin below does not, so with a manager
    // there is an open one after the call, whether or not there was one before.
    if (manager->isInTransaction())
        manager->commitTransaction();
    manager->beginTransaction();
}

// The cancel word of a task's record (int32 at byte 8 of its data); 0 when
// it has none.
int32_t cancelWord(RenderingTask& task)
{
    EngineSharedMemoryHelper* helper = task.getEngineSharedMemoryHelper();
    SharedRecord* record = helper != nullptr ? helper->resolveAddress() : nullptr;
    // The word occupies bytes 8 to 11, so a record shorter than 12 bytes cannot hold it. It is
    // copied out rather than read through a cast pointer, which would assume alignment.
    if (record == nullptr || record->dataBytes() < 12)
        return 0;
    int32_t word = 0;
    std::memcpy(&word, record->data() + 8, sizeof(word));
    return word;
}

// Whether path names a new or regular file in an existing directory; why
// not in reason.
bool acceptableTestRenderPath(const std::string& path, std::string& reason)
{
    // The empty test comes first because front() and back() are undefined on an empty string.
    // "/tmp/a.wav" passes these two checks, "a.wav" fails the first and "/tmp/" the second.
    if (path.empty() || path.front() != '/') {
        reason = "the path is not absolute";
        return false;
    }
    if (path.back() == '/') {
        reason = "the path names a directory";
        return false;
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused as not regular even when it
    // points to a regular file. ENOENT is accepted, since the file may be new; a missing directory
    // gives ENOENT too, and then mkstemp in renderForTest reports it.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            reason = "the path names something other than a regular file";
            return false;
        }
    } else if (errno != ENOENT) {
        reason = std::string("the path cannot be examined: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

// ---- process-wide values

std::shared_ptr<const std::string> currentProjectDirectory() noexcept
{
    // The caller gets a snapshot: a directory published later shows only in a new call.
    return gProjectDirectory.load(std::memory_order_acquire);
}

void publishProjectDirectory(std::string directory)
{
    // Where the sample writer puts numbered recordings.
    setRecordingProjectFolder(::base::core::String(directory));
    // This has to come after the recording folder is set, since the string is moved away here and
    // would be left unspecified for the line above.
    gProjectDirectory.store(std::make_shared<const std::string>(std::move(directory)), std::memory_order_release);
}

bool compensateLatencyForAudioRecording() noexcept VANTOR_NONBLOCKING
{
    return gCompensateLatency.load(std::memory_order_relaxed);
}

void publishCompensateLatencyForAudioRecording(bool compensate) noexcept
{
    gCompensateLatency.store(compensate, std::memory_order_relaxed);
}

bool isAssigningPluginPreset() noexcept { return gAssigningPluginPreset.load(std::memory_order_relaxed); }

void publishAssigningPluginPreset(bool assigning) noexcept
{
    gAssigningPluginPreset.store(assigning, std::memory_order_relaxed);
}

void setPluginWindowControl(PluginWindowControl* control) noexcept
{
    gPluginWindows.store(control, std::memory_order_release);
}

PluginWindowControl* pluginWindowControl() noexcept { return gPluginWindows.load(std::memory_order_acquire); }

// ---- the document

ZorvaDocument::ZorvaDocument() = default;

ZorvaDocument::~ZorvaDocument()
{
    setTrackGroupRaw(nullptr);
    setMediaManagerRaw(nullptr);
    writeLine("Project deleted");
    mInstanceCache = nullptr;
}

engine::EngineNodePtr ZorvaDocument::createNode()
{
    auto node = std::make_unique<ZorvaDocumentNode>(*this);
    // The cache outlives a single node: it is made with the first one and kept for later ones. Its
    // four counts are set at that moment because the count appliers skip the cache while it does
    // not exist; values applied earlier get in only here.
    if (!mInstanceCache) {
        mInstanceCache = base::core::SmartPtr<ElastiqueInstanceCache>(new ElastiqueInstanceCache());
        mInstanceCache->standard().setTrackCount(getElastiqueTrackCount());
        mInstanceCache->pro().setTrackCount(getElastiqueProTrackCount());
        mInstanceCache->eco().setTrackCount(getElastiqueEcoTrackCount());
        mInstanceCache->solo().setTrackCount(getElastiqueSoloTrackCount());
    }
    return node;
}

void ZorvaDocument::nodeAttached(engine::EngineNode*)
{
    // The whole containment tree is walked, not just the nine lists, since node owners sit at any
    // depth. Objects that own no node, or have not made one, are passed over.
    std::vector<ostrel::core::ModelObject*> descendants;
    getAllContainedObjects(descendants);
    for (ostrel::core::ModelObject* object : descendants)
        if (auto* owner = dynamic_cast<engine::NodeOwner*>(object))
            if (engine::EngineNode* node = owner->getNode())
                node->resolveReferences();
}

void ZorvaDocument::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // A marker report has three arguments: the task, its beats and its seconds. Anything shorter,
    // or of another kind, is ignored.
    if (kind != kWarpMarkerReport || arguments == nullptr || arguments->getCount() < 3)
        return;
    // Only a task still queued here is told.
    void* task = arguments->getPointer(0);
    const uint64_t count = getQueuedRenderingTaskCount();
    for (uint64_t i = 0; i < count; ++i) {
        RenderingTask* queued = getQueuedRenderingTask(i);
        // The posted pointer is only compared, never dereferenced, because the task may have left
        // the queue and been destroyed between the post and this call. The qualified call below
        // goes straight to the base's method, without virtual dispatch.
        if (queued != nullptr && queued == task) {
            queued->RenderingTaskBase::addWarpMarker(arguments->getDouble(1), arguments->getDouble(2));
            return;
        }
    }
}

void ZorvaDocument::onReadComplete(ostrel::core::ReadOptions* options)
{
    ZorvaDocumentBase::onReadComplete(options);
    // The process-wide copies are taken from the getters once the base has finished, so they match
    // the project just read and not whatever was published before it.
    publishProjectDirectory(toStd(getProjectDirPath()));
    publishCompensateLatencyForAudioRecording(getCompensateLatencyForAudioRecording());
    publishPostRecordingAction();
}

// Returns whether the document may go now. If the engine plays this document's node, the engine
// must be idle for its root to be taken away; a running engine makes the answer false. In the
// other cases the node is the document's own to dispose of, and disposeNode's result is the
// answer.
bool ZorvaDocument::onLastReferenceReleased()
{
    // The root's own destruction lets go of the hardware-event target.
    bool now = true;
    engine::Engine* engine = engine::Engine::current();
    ZorvaDocumentNode* root = rootNode();
    if (root != nullptr && engine != nullptr && engine->getRootNode() == root) {
        // The engine owns its root: it lets go of it now, while no block
        // runs it; a root still played stays, and so does the document.
        if (engine->getState() != engine::kEngineIdle) {
            base::core::report(base::core::String("Project released while its engine still plays it: kept"));
            return false;
        }
        engine->setRootNode(nullptr);
    } else {
        now = disposeNode();
    }
    writeLine("Scheduling project delete");
    return now;
}

void ZorvaDocument::destroy()
{
    writeLine("Deleting project");
    // Moved into a local first, since the member dies with the document. After the delete nothing
    // may touch this object, so the continuation runs from the local alone.
    std::unique_ptr<DocumentDeletionContinuation> continuation = std::move(mContinuation);
    delete this;
    if (continuation)
        continuation->run();
}

void ZorvaDocument::setDeletionContinuation(std::unique_ptr<DocumentDeletionContinuation> continuation)
{
    mContinuation = std::move(continuation);
}

// Null both when there is no node yet and when the node is of another type, so callers have a
// single test to make.
ZorvaDocumentNode* ZorvaDocument::rootNode() const { return dynamic_cast<ZorvaDocumentNode*>(getNode()); }

// ---- EngineDocument

engine::RootNode* ZorvaDocument::getRootNode() { return rootNode(); }

engine::RootNode* ZorvaDocument::createRootNode() { return dynamic_cast<ZorvaDocumentNode*>(provideNode()); }

void ZorvaDocument::engineStarted() { engineConnected(); }

void ZorvaDocument::deviceStoppedResponding() { ZorvaDocumentBase::deviceStoppedResponding(); }

int64_t ZorvaDocument::transportPosition() noexcept VANTOR_NONBLOCKING
{
    // Only createNode makes the document's node.
    const auto* root = static_cast<const ZorvaDocumentNode*>(getNode());
    // The result is 0 when the node or its transport is missing, which a caller cannot tell from a
    // transport standing at 0.
    const TransportNode* transport = root != nullptr ? root->transportNode() : nullptr;
    return transport != nullptr ? transport->getPosition() : 0;
}

engine::RealtimeRenderTask* ZorvaDocument::createRealtimeBounceTask(const engine::RealtimeBounceRequest& request)
{
    // The caller gets a raw new object; renderQueuedTask hands it to the engine with
    // setRenderHook. Without a root there is no document time to read, so the plain task is made.
    // Code that looks at the hook has to expect either type, as HookScope does.
    if (const ZorvaDocumentNode* root = rootNode())
        return new DocumentBounceHook(request, *root);
    return new RealtimeBounceRenderTask(request);
}

engine::HostTransportModel* ZorvaDocument::getHostTransportModel() noexcept
{
    Transport* transport = getTransport();
    return transport != nullptr ? &transport->hostTransportModel() : nullptr;
}

// ---- operations

void ZorvaDocument::forEachPluginProvider(void (PluginWindowControl::*operation)())
{
    // With no control registered the operation is silently skipped. The pointer is loaded once, so
    // the test and the call use the same control.
    if (PluginWindowControl* control = pluginWindowControl())
        (control->*operation)();
}

void ZorvaDocument::askEngineToShowPluginWindows() { forEachPluginProvider(&PluginWindowControl::showAllWindows); }

void ZorvaDocument::askEngineToHidePluginWindows() { forEachPluginProvider(&PluginWindowControl::hideAllWindows); }

void ZorvaDocument::applicationHasBecomeActive() { forEachPluginProvider(&PluginWindowControl::applicationActivated); }

void ZorvaDocument::applicationWillBecomeInactive()
{
    forEachPluginProvider(&PluginWindowControl::applicationDeactivated);
}

void ZorvaDocument::crashEngineAudioThread()
{
    sendMessageToNode(ZorvaDocumentNode::kCrashMessage, engine::ArgumentsPtr(new engine::Arguments));
}

void ZorvaDocument::askEngineToClearAllBuffers()
{
    // The pack is empty because the message kind is the whole request. A message is used since
    // blocks may be running; renderQueuedTask calls the root directly only while it holds the
    // engine.
    sendMessageToNode(ZorvaDocumentNode::kClearAllBuffersMessage, engine::ArgumentsPtr(new engine::Arguments));
}

// ---- rendering

bool ZorvaDocument::beginExclusive(engine::Engine& engine, ExclusiveHold& hold)
{
    // A release left from an earlier pause must not answer this one.
    while (engine.pauseSemaphore().tryWait()) {}
    (void)engine.exchangeState(engine::kEnginePauseRequested);
    // A device that answers sets the paused state and releases the semaphore within the wait. On a
    // timeout the exchange decides: if it fails, the answer came late, and its release is consumed
    // so that it cannot answer a later pause. If it succeeds, the device is silent, and a block
    // already under way must still end. When it does not, false is returned before the media
    // thread or the pool is touched.
    if (!engine.pauseSemaphore().waitFor(kPauseWaitMillis) || engine.getState() != engine::kEnginePaused) {
        // A device that does not call counts as paused, once no block that
        // read the earlier word is running; one that acknowledged meanwhile
        // has released the semaphore too.
        if (!engine.compareAndSetState(engine::kEnginePauseRequested, engine::kEnginePaused))
            (void)engine.pauseSemaphore().waitFor(kPauseWaitMillis);
        else if (!engine.waitOutsideBlock(kSilentDeviceMillis))
            return false;
    }
    // Records whether this call stopped the media thread, so that endExclusive does not start one
    // that was not running before.
    hold.mediaStopped = false;
    if (engine::MediaQueueControl* media = engine.getMediaQueue(); media != nullptr && media->isRunning()) {
        media->stopThread();
        hold.mediaStopped = true;
    }
    // Without a pool, the one given back follows the device's thread.
    engine::IoDevice* device = engine.getDevice();
    // Must be read before the pool is replaced below, which would overwrite the value being saved.
    // With neither a pool nor a device, the default scheduling is kept.
    hold.poolScheduling = engine.getAudioPool() != nullptr ? engine.getAudioPoolScheduling()
                          : device != nullptr ? engine::Engine::workerScheduling(device->getCallbackScheduling())
                                              : base::core::ThreadScheduling{};
    // Offline rendering runs the pool at ordinary priority.
    engine.replaceAudioPool(base::core::ThreadScheduling{});
    return true;
}

void ZorvaDocument::endExclusive(engine::Engine& engine, const ExclusiveHold& hold)
{
    // A device that is not real time had no media thread before.
    engine.replaceAudioPool(hold.poolScheduling);
    // The thread is started only if beginExclusive stopped it, the queue still exists and nobody
    // has started it meanwhile. The pool is back in place by then.
    if (engine::MediaQueueControl* media = engine.getMediaQueue();
        hold.mediaStopped && media != nullptr && !media->isRunning())
        media->startThread();
}

void ZorvaDocument::processRenderQueue()
{
    const uint64_t n = getQueuedRenderingTaskCount();
    if (n < 1)
        return;
    // Finished tasks stay in the list and are not counted. The mode is one for the whole run: with
    // one offline and one real-time task pending, realTime becomes true and both are bounced in
    // real time.
    uint64_t pending = 0;
    bool realTime = false;
    for (uint64_t i = 0; i < n; ++i)
        if (RenderingTask* task = getQueuedRenderingTask(i); task != nullptr && !task->isFinished()) {
            ++pending;
            realTime = realTime || task->getRealTime();
        }
    if (pending == 0)
        return;

    setIsProcessingRenderingQueue(true);
    engine::Engine* engine = engine::Engine::current();
    ZorvaDocumentNode* root = rootNode();
    const auto failAll = [&](const char* why) {
        // The count is read again on each turn because the notifications may change the queue. A
        // failing task still gets its start before its finish, the same pair a rendered one gets.
        for (uint64_t i = 0; i < getQueuedRenderingTaskCount(); ++i)
            if (RenderingTask* task = getQueuedRenderingTask(i); task != nullptr && !task->isFinished()) {
                task->startedRendering();
                task->finishedRendering(false, base::core::String(why));
            }
    };
    // An engine may exist and play another project; rendering then would run a root that is not
    // this document's.
    if (engine == nullptr || root == nullptr || engine->getRootNode() != root) {
        failAll("The engine is not playing this project");
        setIsProcessingRenderingQueue(false);
        return;
    }
    // An idle engine stays idle: a real-time bounce needs its blocks, and
    // state 7 would start it again.
    const int32_t before = engine->getState() == engine::kEngineIdle ? engine::kEngineIdle : engine::kEngineRunning;
    if (realTime && before == engine::kEngineIdle) {
        failAll("The engine is not running");
        setIsProcessingRenderingQueue(false);
        return;
    }
    engine::NodeManager* manager = engine::NodeManager::forModelThread();

    // The restoring steps run whatever happens below.
    struct Restore {
        ZorvaDocument& document;
        engine::Engine& engine;
        engine::NodeManager* manager;
        int32_t state;
        bool exclusive;
        ExclusiveHold hold;
        // The order matters: the pool and the media thread come back while the engine is still
        // held, then the state word lets blocks run again, then the render step ends, and the
        // processing flag clears last. The exceptions are caught because one leaving a destructor
        // would end the process.
        ~Restore()
        {
            if (exclusive) {
                try {
                    document.endExclusive(engine, hold);
                } catch (const std::exception& e) {
                    base::core::report(base::core::String("Render queue: the engine could not be restored: ") +
                                       base::core::String(e.what()));
                } catch (const base::core::Exception& e) {
                    base::core::report(base::core::String("Render queue: the engine could not be restored: ") +
                                       e.getMessage());
                }
            }
            (void)engine.exchangeState(state);
            if (exclusive && manager != nullptr)
                manager->setRenderStep(false);
            document.setIsProcessingRenderingQueue(false);
        }
    } restore{*this, *engine, manager, before, false, {}};

    if (!realTime) {
        if (!beginExclusive(*engine, restore.hold)) {
            // The graph is still in use: nothing else is touched.
            failAll("The audio device is inside a block that does not end");
            // The restore object still runs on this return. As exclusive is false, it leaves the
            // pool and media thread alone, and only writes the state word back and clears the
            // flag.
            return;
        }
        // Set only once the engine is really held, so that the destructor undoes just what was
        // done. The hold was filled in place by beginExclusive.
        restore.exclusive = true;
        if (manager != nullptr)
            manager->setRenderStep(true);
    }
    for (uint64_t i = 0; i < getQueuedRenderingTaskCount(); ++i) {
        // The smart pointer keeps the task alive through its render, even if a notification takes
        // it out of the queue.
        const base::core::SmartPtr<RenderingTask> task(getQueuedRenderingTask(i));
        if (task && !task->isFinished())
            renderQueuedTask(*task, realTime);
    }
}

// Renders one task in either mode and reports exactly one finish for it. Errors from every stage
// end up in failure or in the sub tasks, and are joined into the text at the end. For an offline
// render the caller must already hold the engine.
void ZorvaDocument::renderQueuedTask(RenderingTask& task, bool realTime)
{
    task.startedRendering();
    engine::Engine* engine = engine::Engine::current();
    ZorvaDocumentNode* root = rootNode();
    engine::NodeManager* manager = engine::NodeManager::forModelThread();
    // Read once, before any work. Nonzero skips the render completely, and the task then finishes
    // as unsuccessful, with empty text if no sub task had failed.
    const int32_t cancel = cancelWord(task);

    // References are held so the sub tasks survive until their errors are collected. Sub tasks of
    // other types are left out without counting as failures.
    std::vector<base::core::SmartPtr<AudioRenderingSubTask>> subTasks;
    for (uint64_t i = 0; i < task.getSubTaskCount(); ++i)
        if (auto* sub = dynamic_cast<AudioRenderingSubTask*>(task.getSubTask(i)))
            subTasks.emplace_back(sub);

    std::string failure; // what stopped the render, when something did
    if (cancel == 0 && (engine == nullptr || root == nullptr)) {
        failure = "The engine is not playing this project";
    } else if (cancel == 0) {
        const int32_t block = std::min(engine->getEngineBlockSize(), engine::Engine::kOfflineMaxBlock);
        // Runs one block from this thread. The word leaves the paused state only for the length of
        // that block, so the hold on the engine stands again right after it.
        const auto offlineBlock = [&] {
            engine->setState(engine::kEngineOfflineElsewhere);
            engine->renderOfflineBlock(block);
            engine->setState(engine::kEnginePaused);
        };
        // In real time the audio thread clears at its next block.
        const auto clearBuffers = [&] {
            if (realTime)
                sendMessageToNode(ZorvaDocumentNode::kClearAllBuffersMessage,
                                  engine::ArgumentsPtr(new engine::Arguments));
            else
                root->clearAllBuffers();
        };
        try {
            // Buffers are cleared on both sides of the render: here, so that what is still in them
            // does not get into the files, and at the end, so that nothing of the bounce stays
            // behind.
            clearBuffers();
            if (!realTime)
                offlineBlock();
            // Edits still waiting in the open transaction are committed before the render starts.
            // Offline, the root's beginBlock follows, since no device block comes to do it.
            commitAndBegin(manager);
            if (!realTime)
                root->beginBlock();

            const int32_t sampleFormat = sampleFormatOf(task.getBitDepth());
            // The range ends by the transport: without one it never would.
            TransportNode* transportNode = root->transportNode();
            const Transport* transport = getTransport();
            // Throwing here leads to the catch at the end of this block, which stores the message
            // as the failure; no hook is set yet, so there is nothing to undo.
            if (transportNode == nullptr || transport == nullptr)
                throw base::core::IOException(base::core::String("The project has no transport to bounce"));
            // The factor is 2 to the power of 32, so the result is fixed point with 32 fractional
            // bits: a start time of 0.5 becomes 2147483648, and 1.5 becomes 6442450944.
            const int64_t playbackStart = engine::truncateToInt64(transport->getPlaybackStartTime() * 4294967296.0);
            TransportNodeBounceTransport bounceTransport(*transportNode, manager, playbackStart);
            BounceProgressCallback callback(task, root->documentTime(), bounceTransport, nullptr);

            if (realTime) {
                // The hook keeps pointers to the poster and the callback. Locals are destroyed in
                // reverse order of declaration, so hookScope must stay declared after both: its
                // destructor then runs while they still exist.
                WarpMarkerPoster poster(*this, task);
                engine::RealtimeBounceRequest request;
                for (const auto& sub : subTasks) {
                    // The three vectors run in parallel: entry i of each belongs to the same sub
                    // task, so every pass must push to all of them.
                    request.filePaths.push_back(sub->getOutputFile());
                    request.outputs.push_back(sub->getSourceOutport());
                    request.latencies.push_back(sub->getOutputLatency());
                }
                request.callback = &callback;
                request.sampleFormat = sampleFormat;
                request.sampleRate = engine->getSampleRate();
                request.announcer = &poster;
                engine::RealtimeRenderTask* hook = engine->createRealtimeBounceTask(request);
                if (hook == nullptr)
                    throw base::core::IOException(base::core::String("The engine makes no real-time bounce"));
                // On every way out, before callback and poster go: the word
                // back to 1, the blocks that may still hold the hook over,
                // the files finished, and only then the hook removed.
                struct HookScope {
                    engine::Engine& engine;
                    std::string& failure;
                    // The exchange changes the word only if it still says that the hook runs, so a
                    // state set meanwhile is not overwritten. The destructor may wait without
                    // limit: removing the hook while a block is inside it would leave that block
                    // with a dead object.
                    ~HookScope()
                    {
                        (void)engine.compareAndSetState(engine::kEngineRunningWithHook, engine::kEngineRunning);
                        if (!engine.waitOutsideBlock(kSilentDeviceMillis)) {
                            base::core::report(base::core::String(
                                "Real-time bounce: waiting for the audio thread to leave its block"));
                            while (!engine.waitOutsideBlock(kSilentDeviceMillis)) {}
                        }
                        try {
                            // Both types are tried because createRealtimeBounceTask makes either
                            // one. An error from finishing the files is kept only when no earlier
                            // failure is recorded, so the first cause is the one reported.
                            if (auto* bounce = dynamic_cast<DocumentBounceHook*>(engine.getRenderHook()))
                                bounce->waitForFiles();
                            else if (auto* plain = dynamic_cast<RealtimeBounceRenderTask*>(engine.getRenderHook()))
                                plain->waitForFiles();
                        } catch (const base::core::Exception& e) {
                            if (failure.empty())
                                failure = toStd(e.getMessage());
                        } catch (const std::exception& e) {
                            if (failure.empty())
                                failure = e.what();
                        }
                        engine.setRenderHook(nullptr);
                    }
                } hookScope{*engine, failure};
                // The hook is in place before the state word changes, so a block that sees the new
                // state finds it. Releases left from an earlier bounce are drained in between;
                // otherwise the wait below could take one for this bounce's end.
                engine->setRenderHook(hook);
                while (engine->hookSemaphore().tryWait()) {}
                (void)engine->exchangeState(engine::kEngineRunningWithHook);
                // The audio thread sets state 1 (a release) before it
                // releases the semaphore: reading the word orders what the
                // hook did before what follows here.
                while (!engine->hookSemaphore().waitFor(250) || engine->getState() == engine::kEngineRunningWithHook) {
                    // Reached about every 250 ms while the bounce runs. A recent block means the
                    // device is alive, and the wait goes on for however long the range lasts. Only
                    // a device silent for longer than kSilentDeviceMillis is given up, and only if
                    // the exchange shows that the bounce did not finish at that very moment.
                    if (base::core::currentTimeMillis() - engine->getLastBlockTime() <= kSilentDeviceMillis)
                        continue;
                    if (!engine->compareAndSetState(engine::kEngineRunningWithHook, engine::kEngineRunning))
                        continue; // it just finished: the release follows
                    failure = "The audio device stopped responding during the bounce";
                    break;
                }
            } else {
                // Raw pointers borrowed from subTasks, which holds the references until the task
                // is finished.
                std::vector<engine::OfflineRenderingTask*> outputs;
                for (const auto& sub : subTasks)
                    outputs.push_back(sub.get());
                // The error is kept aside rather than let through, so that the steps below still
                // return the engine to its paused state, commit the edits and run a block after a
                // failed render. It becomes the failure only after them.
                std::string renderError;
                try {
                    engine->renderOffline(outputs, callback, sampleFormat, task.getDither());
                } catch (const base::core::Exception& e) {
                    renderError = toStd(e.getMessage());
                }
                engine->setState(engine::kEnginePaused);
                commitAndBegin(manager);
                root->beginBlock();
                offlineBlock();
                if (!renderError.empty())
                    failure = renderError;
            }
            clearBuffers();
            if (realTime)
                commitAndBegin(manager);
        } catch (const base::core::Exception& e) {
            failure = toStd(e.getMessage());
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // An exception out of offlineBlock skips the line that sets the paused state again. It is
        // set here so that the next task in the queue, and the restoring at the end, find the
        // engine as they expect it.
        if (!failure.empty() && !realTime)
            engine->setState(engine::kEnginePaused);
    }

    std::string text;
    bool anyError = false;
    for (const auto& sub : subTasks) {
        if (!sub->isFailed())
            continue;
        // One failed output is enough to fail the task, even if the render itself ran to its end.
        anyError = true;
        if (!text.empty())
            text += '\n';
        // Each failed output takes two lines, its file and then its message indented by three
        // spaces; a failure of the render as a whole comes last. For "/a.wav" and "disk full" the
        // text is "/a.wav", a line break, three spaces and "disk full".
        text += toStd(sub->getOutputFile()) + "\n   " + toStd(sub->getErrorMessage());
        // A failure already reported is not recorded a second time.
        if (!sub->isReported())
            sub->recordFailure(sub->getErrorMessage());
    }
    if (!failure.empty()) {
        if (!text.empty())
            text += '\n';
        text += failure;
    }
    // In real time the markers come as posts from the audio thread. They are drained before the
    // finish is announced, because receiveNodeMessage accepts them only while the task is still in
    // the queue.
    if (realTime && manager != nullptr)
        manager->drainOnModelThread();
    const bool success = cancel == 0 && !anyError && failure.empty();
    task.finishedRendering(success, base::core::String(text));
}

// Renders a beat range to a file on the calling thread and returns whether the target was written.
// On failure the target is left as it was, the temporary file is removed and the reason goes to
// the report.
bool ZorvaDocument::renderForTest(const ::base::core::String& outputFile, double startBeatTime, double endBeatTime)
{
    const std::string path = toStd(outputFile);
    engine::NodeManager* manager = engine::NodeManager::forModelThread();
    engine::Engine* engine = engine::Engine::current();
    std::string reason;
    bool written = false;
    if (engine == nullptr || rootNode() == nullptr || engine->getRootNode() != rootNode()) {
        reason = "the engine is not playing this project";
    } else if (acceptableTestRenderPath(path, reason)) {
        // A new file beside the target, written through the descriptor
        // mkstemp made (its name could be swapped meanwhile) and renamed
        // over the target once complete.
        std::string temporary = path + ".XXXXXX";
        // mkstemp replaces the six X in place, so temporary holds the real name for the rename and
        // the unlink below. The file has to be beside the target because rename does not work
        // across file systems.
        const int fd = ::mkstemp(temporary.data());
        if (fd < 0) {
            reason = std::string("no temporary file beside it: ") + std::strerror(errno);
        } else {
            // Readable as a written file is (mkstemp makes 0600).
            (void)::fchmod(fd, 0644);
            // Descriptor 12 becomes "/proc/self/fd/12". The name is good only while the descriptor
            // is open, which is why it is closed after the render and not sooner.
            const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
            // The render runs the device's blocks here: the device's own
            // thread is held off until it is done, and gets the engine back
            // on every way out unless the engine was stopped.
            struct DeviceHold {
                engine::Engine& engine;
                // Filled from the state before the device is detached below. For an idle engine it
                // is false, and the device is then left without an engine.
                bool attached;
                ~DeviceHold()
                {
                    if (!attached)
                        return;
                    // No device block ran during the render, so the last block time is old by now.
                    // It is renewed before the device returns, so that the gap is not taken for a
                    // device that stopped responding.
                    engine.setLastBlockTime(base::core::currentTimeMillis());
                    engine.getDevice()->attachEngine(&engine);
                }
            } hold{*engine, engine->getState() != engine::kEngineIdle};
            engine->getDevice()->attachEngine(nullptr);
            if (manager != nullptr)
                manager->setRenderStep(true);
            commitAndBegin(manager);
            try {
                // The steps depend on each other: only a complete render is renamed, and only a
                // successful rename counts as written. Each other way out leaves a reason behind.
                if (!engine->renderToFileForTest(base::core::String(descriptor), startBeatTime, endBeatTime))
                    reason = "the transport did not reach the end beat";
                else if (::rename(temporary.c_str(), path.c_str()) != 0)
                    reason = std::string("the file could not be renamed: ") + std::strerror(errno);
                else
                    written = true;
            } catch (const base::core::Exception& e) {
                reason = toStd(e.getMessage());
            } catch (const std::exception& e) {
                reason = e.what();
            }
            ::close(fd);
            // After a successful rename the temporary name no longer exists; in the other cases
            // the partial file is removed here.
            if (!written)
                ::unlink(temporary.c_str());
            // This still runs with the device detached, since hold is destroyed only at the end of
            // this block: the edits are committed and the root prepared before the device's thread
            // can run a block.
            commitAndBegin(manager);
            if (ZorvaDocumentNode* root = rootNode())
                root->beginBlock();
        }
    }
    if (!written)
        base::core::report(base::core::String("Test render to ") + outputFile + base::core::String(" failed: ") +
                           base::core::String(reason));
    // Reached on every outcome, including a refused path or a missing engine, so whoever waits for
    // the end of a test render is told each time. The render step is switched off the same way,
    // even if it was never on.
    engineFinishedTestRendering();
    if (manager != nullptr)
        manager->setRenderStep(false);
    return written;
}

// ---- appliers

void ZorvaDocument::applyProjectDirPath(const ::base::core::String& value)
{
    // The appliers share this order: the base stores the value first, and then the getter is read,
    // so what is passed on is what the document holds and not the raw argument.
    ZorvaDocumentBase::applyProjectDirPath(value);
    publishProjectDirectory(toStd(getProjectDirPath()));
}

void ZorvaDocument::applyLaunchQuantization(LaunchQuantization* value)
{
    ZorvaDocumentBase::applyLaunchQuantization(value);
    const LaunchQuantization* stored = getLaunchQuantization();
    // A cleared quantization is sent as 0, so the node always gets an integer.
    sendMessageToNode(ZorvaDocumentNode::kLaunchQuantizationMessage,
                      engine::Arguments::makeInt(stored != nullptr ? stored->getValueId() : 0));
}

void ZorvaDocument::applyTotalProcessingDelay(int32_t value)
{
    ZorvaDocumentBase::applyTotalProcessingDelay(value);
    sendMessageToNode(ZorvaDocumentNode::kTotalProcessingDelayMessage,
                      engine::Arguments::makeInt(getTotalProcessingDelay()));
}

void ZorvaDocument::applySoloAsCue(bool value)
{
    ZorvaDocumentBase::applySoloAsCue(value);
    sendMessageToNode(ZorvaDocumentNode::kSoloAsCueMessage, engine::Arguments::makeBool(getSoloAsCue()));
}

void ZorvaDocument::applyCompensateLatencyForAudioRecording(bool value)
{
    ZorvaDocumentBase::applyCompensateLatencyForAudioRecording(value);
    publishCompensateLatencyForAudioRecording(getCompensateLatencyForAudioRecording());
}

void ZorvaDocument::applyIsAssigningPreset(bool value)
{
    ZorvaDocumentBase::applyIsAssigningPreset(value);
    ValueAtom::setAssigningPreset(getIsAssigningPreset());
}

void ZorvaDocument::applyIsAssigningPluginPreset(bool value)
{
    ZorvaDocumentBase::applyIsAssigningPluginPreset(value);
    publishAssigningPluginPreset(getIsAssigningPluginPreset());
}

void ZorvaDocument::applyClipLauncherPostRecordingAction(ClipLauncherPostRecordingAction* value)
{
    ZorvaDocumentBase::applyClipLauncherPostRecordingAction(value);
    publishPostRecordingAction();
}

void ZorvaDocument::applyClipLauncherPostRecordingActionTime(double value)
{
    ZorvaDocumentBase::applyClipLauncherPostRecordingActionTime(value);
    publishPostRecordingAction();
}

void ZorvaDocument::publishPostRecordingAction() const
{
    // The action and its time are published together, so a change of either sends both, and a
    // missing action goes out as 0. It is also called after reading a project.
    const ClipLauncherPostRecordingAction* action = getClipLauncherPostRecordingAction();
    TrackSequencerProcessor::setPostRecordingAction(action != nullptr ? action->getValueId() : 0,
                                                    getClipLauncherPostRecordingActionTime());
}

void ZorvaDocument::applyElastiqueTrackCount(int32_t value)
{
    ZorvaDocumentBase::applyElastiqueTrackCount(value);
    // Without a cache nothing is lost: the base has stored the count, and createNode reads it when
    // it makes the cache. The other three count appliers work alike.
    if (mInstanceCache)
        mInstanceCache->standard().setTrackCount(getElastiqueTrackCount());
}

void ZorvaDocument::applyElastiqueEcoTrackCount(int32_t value)
{
    ZorvaDocumentBase::applyElastiqueEcoTrackCount(value);
    if (mInstanceCache)
        mInstanceCache->eco().setTrackCount(getElastiqueEcoTrackCount());
}

void ZorvaDocument::applyElastiqueProTrackCount(int32_t value)
{
    ZorvaDocumentBase::applyElastiqueProTrackCount(value);
    if (mInstanceCache)
        mInstanceCache->pro().setTrackCount(getElastiqueProTrackCount());
}

void ZorvaDocument::applyElastiqueSoloTrackCount(int32_t value)
{
    ZorvaDocumentBase::applyElastiqueSoloTrackCount(value);
    if (mInstanceCache)
        mInstanceCache->solo().setTrackCount(getElastiqueSoloTrackCount());
}

// ---- the nine lists

void ZorvaDocument::itemInserted(uint32_t container, engine::NodeOwner* owner, uint64_t index)
{
    ZorvaDocumentNode* root = rootNode();
    // Without a root there is no manager either, and the edit then changes only the list.
    engine::NodeManager* manager = root != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    if (manager == nullptr || owner == nullptr)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    // Has to be read before provideNode, after which the item has a node either way. It keeps the
    // settings node below from being attached again to a node that already existed.
    const bool made = owner->getNode() == nullptr;
    engine::EngineNode* node = owner->provideNode();
    if (node == nullptr)
        return;
    if (made && container == ZorvaDocumentNode::kPerUserSettings)
        node->attachSettingsNode();
    manager->addChild(root, static_cast<int32_t>(container), node, nodePosition(*containerList(container), index));
}

void ZorvaDocument::itemRemoving(uint32_t container, uint64_t index)
{
    ZorvaDocumentNode* root = rootNode();
    const ostrel::core::OneToManyRelationship& list = *containerList(container);
    engine::NodeManager* manager = root != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    // The item is looked up in the list, so this must run before the list drops it. An index past
    // the end does nothing here.
    if (manager == nullptr || index >= list.getCount())
        return;
    auto* owner = dynamic_cast<engine::NodeOwner*>(list.getItem(index));
    engine::EngineNode* node = owner != nullptr ? owner->getNode() : nullptr;
    if (node == nullptr)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    // Uses the same count as the insertion did, so the position fits the container as long as both
    // are edited together.
    manager->removeChild(root, static_cast<int32_t>(container), node, nodePosition(list, index));
}

void ZorvaDocument::allItemsRemoving(uint32_t container)
{
    const ostrel::core::OneToManyRelationship& list = *containerList(container);
    // Goes from the back because the list itself is not changed yet. With A and B both having
    // nodes, the positions are 1 and then 0, and both fit. From the front, A would leave position
    // 0, and B would then be looked for at 1, since A is still counted in the list, while the
    // container holds it at 0.
    for (uint64_t i = list.getCount(); i-- > 0;)
        itemRemoving(container, i);
}

// A list's edits: the insert's node step after the generated insert, the
// removal's before the generated removal; the transaction spans both.
#define ZORVA_DOCUMENT_LIST(Item, Insert, Remove, RemoveAll, Container)                                                \
    void ZorvaDocument::Insert(Item* item, uint64_t index)                                                             \
    {                                                                                                                  \
        engine::NodeManager* manager = getNode() != nullptr ? engine::NodeManager::forModelThread() : nullptr;         \
        std::optional<engine::NodeManager::Transaction> transaction;                                                   \
        if (manager != nullptr)                                                                                        \
            transaction.emplace(*manager);                                                                             \
        ZorvaDocumentBase::Insert(item, index);                                                                        \
        itemInserted(Container, dynamic_cast<engine::NodeOwner*>(containerList(Container)->getItem(index)), index);    \
    }                                                                                                                  \
    void ZorvaDocument::Remove(Item* item, uint64_t index, bool deleted)                                               \
    {                                                                                                                  \
        engine::NodeManager* manager = getNode() != nullptr ? engine::NodeManager::forModelThread() : nullptr;         \
        std::optional<engine::NodeManager::Transaction> transaction;                                                   \
        if (manager != nullptr)                                                                                        \
            transaction.emplace(*manager);                                                                             \
        itemRemoving(Container, index);                                                                                \
        ZorvaDocumentBase::Remove(item, index, deleted);                                                               \
    }                                                                                                                  \
    void ZorvaDocument::RemoveAll()                                                                                    \
    {                                                                                                                  \
        engine::NodeManager* manager = getNode() != nullptr ? engine::NodeManager::forModelThread() : nullptr;         \
        std::optional<engine::NodeManager::Transaction> transaction;                                                   \
        if (manager != nullptr)                                                                                        \
            transaction.emplace(*manager);                                                                             \
        allItemsRemoving(Container);                                                                                   \
        ZorvaDocumentBase::RemoveAll();                                                                                \
    }

// Each use defines three overrides, insert, remove and remove all. The optional transaction stays
// empty while the document has no node, and otherwise ends with the method, after both the list
// and the container have changed. The inserted item is read back from the list at index. The
// container constant must name the same list as its case in containerList.
ZORVA_DOCUMENT_LIST(EngineHardwareAudioSource, insertEngineHardwareAudioSource, removeEngineHardwareAudioSource,
                    removeAllEngineHardwareAudioSources, ZorvaDocumentNode::kHardwareSources)
ZORVA_DOCUMENT_LIST(EngineHardwareAudioDestination, insertEngineHardwareAudioDestination,
                    removeEngineHardwareAudioDestination, removeAllEngineHardwareAudioDestinations,
                    ZorvaDocumentNode::kHardwareDestinations)
ZORVA_DOCUMENT_LIST(ControlScriptNoteSource, insertControlScriptNoteSource, removeControlScriptNoteSource,
                    removeAllControlScriptNoteSources, ZorvaDocumentNode::kControlScriptSources)
ZORVA_DOCUMENT_LIST(DirectMidiNoteDestination, insertDirectMidiNoteDestination, removeDirectMidiNoteDestination,
                    removeAllDirectMidiNoteDestinations, ZorvaDocumentNode::kDirectMidiDestinations)
ZORVA_DOCUMENT_LIST(PerUserEngineSettings, insertPerUserEngineSettings, removePerUserEngineSettings,
                    removeAllPerUserEngineSettings, ZorvaDocumentNode::kPerUserSettings)
ZORVA_DOCUMENT_LIST(EngineRecordedFileNameProvider, insertRecordedFileNameProvider, removeRecordedFileNameProvider,
                    removeAllRecordedFileNameProviders, ZorvaDocumentNode::kRecordedFileNameProviders)
ZORVA_DOCUMENT_LIST(MidiClockMasterComponent, insertMidiClockMasterComponent, removeMidiClockMasterComponent,
                    removeAllMidiClockMasterComponents, ZorvaDocumentNode::kMidiClockMasters)
ZORVA_DOCUMENT_LIST(HardwareControllerMappings, insertHardwareController, removeHardwareController,
                    removeAllHardwareControllers, ZorvaDocumentNode::kHardwareControllers)

#undef ZORVA_DOCUMENT_LIST

// Port observers: the node step before the list insert, so the observer's
// node is in the container before the observer is in the list.
void ZorvaDocument::insertPortObserver(PortObserver* item, uint64_t index)
{
    engine::NodeManager* manager = getNode() != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    std::optional<engine::NodeManager::Transaction> transaction;
    if (manager != nullptr)
        transaction.emplace(*manager);
    // The item is passed directly, as the list does not hold it yet. An index equal to the count
    // appends. With a larger one the node step is skipped, and only the base's insert sees the
    // index.
    if (index <= getPortObserverCount())
        itemInserted(ZorvaDocumentNode::kPortObservers, item, index);
    ZorvaDocumentBase::insertPortObserver(item, index);
}

void ZorvaDocument::removePortObserver(PortObserver* item, uint64_t index, bool deleted)
{
    engine::NodeManager* manager = getNode() != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    std::optional<engine::NodeManager::Transaction> transaction;
    if (manager != nullptr)
        transaction.emplace(*manager);
    // The node step comes first, as in the other lists, because it finds the observer through its
    // index in the list.
    itemRemoving(ZorvaDocumentNode::kPortObservers, index);
    ZorvaDocumentBase::removePortObserver(item, index, deleted);
}

void ZorvaDocument::removeAllPortObservers()
{
    engine::NodeManager* manager = getNode() != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    std::optional<engine::NodeManager::Transaction> transaction;
    if (manager != nullptr)
        transaction.emplace(*manager);
    allItemsRemoving(ZorvaDocumentNode::kPortObservers);
    ZorvaDocumentBase::removeAllPortObservers();
}

const ostrel::core::OneToManyRelationship* ZorvaDocument::containerList(uint32_t index) const noexcept
{
    // The same number goes to the node manager as the container, so each case has to stay paired
    // with the matching constant of ZorvaDocumentNode. A new list needs both.
    switch (index) {
    case 0: return &mEngineHardwareAudioSources;
    case 1: return &mEngineHardwareAudioDestinations;
    case 2: return &mControlScriptNoteSources;
    case 3: return &mDirectMidiNoteDestinations;
    case 4: return &mPerUserEngineSettings;
    case 5: return &mRecordedFileNameProviders;
    case 6: return &mPortObservers;
    case 7: return &mMidiClockMasterComponents;
    case 8: return &mHardwareControllers;
    // The callers dereference the result without a test, so they may pass only 0 to 8.
    default: return nullptr;
    }
}

} // namespace zrv::core
