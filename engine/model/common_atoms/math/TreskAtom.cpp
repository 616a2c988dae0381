// The tresk atom's model side and its processor creator. The count of
// compilations in progress is the document status record's
// (addRunningCompilations); the client seam has no flush, so the two
// reports leave with the model thread's other recorded changes.
#include "engine/model/common_atoms/math/TreskAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/math/TreskAtomNode.h"
#include "engine/model/common_atoms/math/TreskAtomProcessor.h"
#include "engine/model/tresk/TreskModels.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"

#include "tresk_cache/TreskCompilerCacheEntry.h"

#include "engine/graph/NodeManager.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/Oversampling.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

namespace zrv::common_atoms {

using base::core::SmartPtr;
using base::core::String;
using tresk::lang::ComponentInterface;

namespace {

void reportLine(const std::string& line) { base::core::report(String(line)); }

// The entry the file holds; null (the reason reported) when it cannot be
// read or decoded or holds another class.
SmartPtr<tresk_cache::TreskCompilerCacheEntry> readEntry(const std::string& path)
{
    // Binary mode keeps the bytes as they are stored; a text-mode stream could translate line
    // endings on some platforms and spoil the decoding.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reportLine("Cannot read the tresk cache entry " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        // Both kinds of exception end in the null return below, so callers need only a null check
        // and never see a decoding error thrown.
        return tresk_cache::decodeCompilerCacheEntry(bytes);
    } catch (const base::core::Exception& e) {
        base::core::report(e.getMessage());
    } catch (const std::exception& e) {
        reportLine(e.what());
    }
    return nullptr;
}

} // namespace

// The answer takes one of three shapes: empty (nothing to do, or the reason is already reported),
// a ready prototype, or a task. Callers pass it straight to awaitCompilation, which handles all
// three. Only a task still unfinished here is counted, and the posted job is what ends that count.
TreskAtom::Request TreskAtom::requestCompilation()
{
    if (!getReadyForEngine())
        return {};
    const SmartPtr<tresk_cache::TreskCompilerCacheEntry> entry = readEntry(getCompilerCacheEntryPath().toStdString());
    if (entry == nullptr)
        return {};
    Request request;
    try {
        request = tresk::jit::JitPool::instance().request(entry.get());
    } catch (const std::exception& e) {
        reportLine(std::string("Failed to compile tresk atom: ") + e.what());
        return {};
    }
    // A ready prototype needs no count and no job: the caller can install it at once.
    if (request.prototype != nullptr)
        return request;
    if (request.task == nullptr) {
        reportLine("Failed to compile tresk atom!");
        return {};
    }
    engine::NodeManager* manager = engine::NodeManager::forModelThread();
    // Without a manager there is no place to post the job that would end the count, so the count
    // must not be raised either. The caller still gets the task and can wait for it itself.
    if (request.task->isFinished() || manager == nullptr)
        return request;
    // The count goes up before the job is posted, so that the job's -1 cannot come first.
    trackCompilation(+1);
    // The job holds a reference to the atom and a copy of the request, so both outlive this call
    // until the job has run.
    const SmartPtr<TreskAtom> self(this);
    manager->runOnModelThread([self, request] {
        const std::string reason = self->awaitCompilation(request);
        self->trackCompilation(-1, reason.empty(), reason);
    });
    return request;
}

// An empty answer means success or nothing to do; callers treat any text as a failure to pass on.
std::string TreskAtom::awaitCompilation(const Request& request)
{
    if ((request.prototype == nullptr && request.task == nullptr) || getNode() == nullptr)
        return {};
    if (request.prototype != nullptr)
        return install(request.prototype.get());
    if (request.task->waitUntilFinished() == tresk::jit::JitTask::STATE_DONE)
        return install(request.task->getComponent());
    const std::string error = request.task->getError();
    reportLine("Failed to compile tresk atom: " + error);
    // A failed task may carry no error text, and an empty string would read as success to the
    // callers, so a fixed text takes its place.
    return error.empty() ? std::string("Failed to compile tresk atom") : error;
}

void TreskAtom::trackCompilation(int32_t delta, bool ok, const std::string& reason)
{
    zrv::core::addRunningCompilations(delta);
    if (delta > 0)
        startedCompilingOnEngine();
    else if (delta < 0)
        finishedCompilingOnEngine(ok, String(reason));
}

std::string TreskAtom::checkEngine(const ComponentInterface::Descriptor& descriptor) const
{
    // The value id is used as a power-of-two exponent, and no oversampling object counts as id 0.
    // With id 2 the factor is 4, so an engine at 48000 Hz with 128 frames needs a descriptor of
    // 192000 Hz and 512 frames.
    const zrv::core::Oversampling* oversampling = getOversampling();
    const int32_t shift = std::clamp(oversampling != nullptr ? oversampling->getValueId() : 0, 0,
                                     zrv::core::ComponentNode::kMaximumOversamplingShift);
    const int64_t factor = int64_t{1} << shift;
    // The descriptor's rate is compared as an integer, so the engine's is rounded to whole Hz
    // first: 44099.7 becomes 44100.
    const int64_t rate = std::lround(engine::currentEngineSampleRate());
    const int64_t frames = engine::currentEngineBlockSize();
    if (factor * rate == descriptor.sampleRate && factor * frames == descriptor.blockSize)
        return {};
    return "Got invalid tresk component interface " + std::to_string(descriptor.sampleRate) + " vs " +
           std::to_string(rate) + "; " + std::to_string(descriptor.blockSize) + " vs " + std::to_string(frames);
}

// Every instance comes from the one prototype. If a constructor throws halfway, the pack is
// destroyed on the way out and releases the instances already added.
std::unique_ptr<TreskInstanceSetArguments> TreskAtom::buildInstances(ComponentInterface* prototype, uint32_t voices,
                                                                     std::string* refusal)
{
    const ComponentInterface::Descriptor* descriptor = prototype != nullptr ? prototype->getDescriptor() : nullptr;
    std::string text = descriptor != nullptr ? checkEngine(*descriptor) : std::string("A tresk prototype without code");
    if (!text.empty()) {
        reportLine(text);
        if (refusal != nullptr)
            *refusal = std::move(text);
        return nullptr;
    }
    // The shared zeros must cover this descriptor's widest input before a voice runs it, because
    // the processor falls silent when they are too short. Growing them allocates and locks, so it
    // belongs here and not on the audio thread.
    TreskAtomProcessor::ensureZeroBlock(*descriptor);
    auto pack = std::make_unique<TreskInstanceSetArguments>();
    pack->hasMonoState = descriptor->monoSize > 0;
    pack->instances.reserve(std::max<uint32_t>(voices, 1));
    pack->add(prototype->createWithNewMonoCtx());
    // Voice 0 already has its instance, so four voices mean three more, each sharing the first
    // one's mono state. With voices 0 the pack still holds one.
    for (uint32_t v = 1; v < voices; ++v)
        pack->add(pack->instances.front()->createSharingMonoCtx());
    return pack;
}

std::string TreskAtom::install(ComponentInterface* prototype)
{
    engine::EngineNode* node = getNode();
    engine::NodeManager* manager = node != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    if (manager == nullptr)
        return {};
    std::string refusal;
    std::unique_ptr<TreskInstanceSetArguments> pack;
    try {
        // Exceptions of the compiled constructors stop here and become the refusal text, so the
        // model thread's caller gets a reason instead of a throw.
        pack = buildInstances(prototype, voiceCount(), &refusal);
    } catch (const std::exception& e) {
        refusal = std::string("Failed to create tresk instances: ") + e.what();
        reportLine(refusal);
    }
    if (pack == nullptr)
        return refusal;
    // The transaction lives until the function returns, so the message is sent while it is open.
    const engine::NodeManager::Transaction transaction(*manager);
    manager->sendMessage(node, TreskAtomNode::kInstallMessage, std::move(pack));
    return {};
}

uint32_t TreskAtom::voiceCount() const
{
    // A polyphony of zero or less counts as one voice.
    return isPolyphonic() ? static_cast<uint32_t>(std::max(getPolyphony(), 1)) : 1u;
}

engine::EngineNodePtr TreskAtom::createNode() { return std::make_unique<TreskAtomNode>(this); }

engine::ProcessorCreatorSingletonBase* TreskAtom::getProcessorCreator() const
{
    return creatorOf<TreskAtomProcessor>();
}

void TreskAtom::processorUpdated()
{
    // This blocks while a task is running. The job that requestCompilation posted for that task
    // also calls awaitCompilation.
    const std::string reason = awaitCompilation(requestCompilation());
    if (!reason.empty())
        finishedCompilingOnEngine(false, String(reason));
}

void TreskAtom::applyReadyForEngine(bool value)
{
    // The base call must come first: requestCompilation reads the stored flag and would answer
    // empty while it is still false.
    TreskAtomBase::applyReadyForEngine(value);
    if (!value || getNode() == nullptr)
        return;
    updateProcessor();
    const std::string reason = awaitCompilation(requestCompilation());
    if (!reason.empty())
        finishedCompilingOnEngine(false, String(reason));
}

} // namespace zrv::common_atoms
