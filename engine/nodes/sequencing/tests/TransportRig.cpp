/*
 * Builds a transport node wired to the rig's doubles and runs it block by block. The constructor
 * decides from the options which links are null and which double or test source stands behind the
 * others. Each block goes from the engine record through the node's steps into the document
 * record. Posted reports wait in the manager's queue until a drain hands them to mOwner.
 */
#include "engine/nodes/sequencing/tests/TransportRig.h"

#include "base/core/threads/SmallObjectPool.h"

#include <algorithm>

namespace transport_rig {

uint32_t signatureWord(int32_t numerator, int32_t denominatorExponent, int32_t gridCode, bool dotted)
{
    // The grid code must stay within 0 to 7, or it runs into the dotted bit, 8. For 6, 3, 3 and
    // dotted the parts are 0x18000000, 0x30, 8 and 3, which give 0x1800003B.
    return (static_cast<uint32_t>(numerator) << 26) | (static_cast<uint32_t>(denominatorExponent) << 4) |
           (dotted ? 8u : 0u) | static_cast<uint32_t>(gridCode);
}

TransportRig::TransportRig(const RigOptions& options)
    : mManager(options.useBenchManager ? nullptr : std::make_unique<engine::NodeManager>(nullptr))
{
    // The reports' packs come from the pools, as in the engine.
    base::core::initPoolAllocator();
    tempo.setConstant(static_cast<float>(options.tempo));
    crossfade.setConstant(0.0f);
    zrv::core::TransportNodeSettings settings = options.settings;
    settings.sampleRate = options.sampleRate;
    zrv::core::TransportNodeLinks links;
    links.tempo = options.withTempo ? &tempo : nullptr;
    links.crossfade = options.withCrossfade ? &crossfade : nullptr;
    // A source of the test's own wins even when withTimeSignature is false; the groove link below
    // follows the same rule.
    links.timeSignature = options.timeSignatureSource != nullptr ? options.timeSignatureSource
                          : options.withTimeSignature            ? &timeSignature
                                                                 : nullptr;
    links.groove = options.grooveSource != nullptr ? options.grooveSource : options.withGroove ? &groove : nullptr;
    links.midiClockSlave = options.withSlave ? &slave : nullptr;
    links.link = options.withLink ? &link : nullptr;
    links.sharedMemory = &record;
    mNode = std::make_unique<TransportNode>(&mOwner, settings, links);
    mEngine.clear();
    mEngine.sampleRate = options.sampleRate;
    mEngine.sampleRateReciprocal = 1.0 / options.sampleRate;
}

TransportRig::~TransportRig()
{
    mNode.reset();
    // Drained while mOwner still lives, since queued reports are delivered into it.
    manager().drainOnModelThread();
}

engine::BlockTimeInfo& TransportRig::block(int32_t frames)
{
    mEngine.frames = frames;
    mEngine.blockCounter += 1;
    mNode->processTransport(mEngine, latency);
    mNode->fillTimeInfo(mEngine, mDocument, latency);
    mNode->readTimeSignatureEvents(mDocument);
    mNode->collectBeatTicks(mDocument, 1);
    mNode->writeSharedMemoryPosition(mDocument);
    mSamples += frames;
    return mDocument;
}

int64_t TransportRig::run(int64_t total, int32_t frames)
{
    int64_t blocks = 0;
    // With total 100 and frames 37 the blocks are 37, 37 and 26, and the answer is 3. frames must
    // be positive, or done never reaches total.
    for (int64_t done = 0; done < total; done += frames, ++blocks)
        block(static_cast<int32_t>(std::min<int64_t>(frames, total - done)));
    return blocks;
}

engine::NodeManager& TransportRig::manager() { return mManager ? *mManager : *engine::NodeManager::ofEngine(); }

void TransportRig::message(int32_t id, engine::ArgumentsPtr arguments) { mNode->handleMessage(id, arguments.get()); }

std::vector<ReportOwner::Report> TransportRig::reports()
{
    manager().drainOnModelThread();
    std::vector<ReportOwner::Report> taken;
    taken.swap(mOwner.reports);
    return taken;
}

} // namespace transport_rig
