/*
 * Holds the audio side of a single sample: a node, the data object that players read and a counter
 * of playing layers that both share. The node copies the model's settings into a new data object
 * when it is initialised, and from then on each message overwrites one field of that object in
 * place. The media item referrer has one owner at a time, so replacing it means swapping pointers
 * and passing the old one on for release. The counter keeps its own atomic count and copies each
 * change into shared memory when there is a record for it.
 */
#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/sampling/ModelThreadRelease.h"
#include "engine/model/core/sampling/SingleSampleResource.h"

#include "engine/graph/Arguments.h"
#include "engine/media/MediaItem.h"

#include <utility>

namespace zrv::core {

// ---------------------------------------------------------------- data

SingleSampleResourceData::~SingleSampleResourceData()
{
    // The data owns the referrer it holds at the end; one swapped out earlier belongs to whoever
    // called exchangeReferrer.
    if (mReferrer)
        mReferrer->destroy();
}

void SingleSampleResourceData::forEachSample(int32_t, int32_t, int32_t, int32_t,
                                             const SampleVisitor& visit) noexcept VANTOR_NONBLOCKING
{
    // Key, velocity and select are ignored: a single sample has no zones to choose from, so it
    // sounds for every note.
    visit(SoundingSample{this, 1.0f, 0.0, 0.0, 0.0, 0});
}

engine::MediaItemReferrer*
SingleSampleResourceData::exchangeReferrer(engine::MediaItemReferrer* referrer) noexcept VANTOR_NONBLOCKING
{
    return std::exchange(mReferrer, referrer);
}

// ---------------------------------------------------------------- counter

SamplePlayingCounter::SamplePlayingCounter(base::core::SmartPtr<SharedRecord> record) noexcept
    : mSharedRecord(std::move(record))
{
    // The record needs room for 4 bytes. Without a record, or with a smaller one, the pointer
    // stays null and the count lives only in mPlaying.
    mSharedCounter = mSharedRecord && mSharedRecord->dataBytes() >= sizeof(int32_t)
                         ? reinterpret_cast<int32_t*>(mSharedRecord->data())
                         : nullptr;
    // Writes 0 at once, so the record does not go on showing a value stored there earlier.
    mirror(0);
}

void SamplePlayingCounter::increment() noexcept VANTOR_NONBLOCKING
{
    // fetch_add returns the count before the change, so 1 is added again for the mirror: the first
    // layer gets 0 back and 1 is stored.
    mirror(mPlaying.fetch_add(1, std::memory_order_acq_rel) + 1);
}

void SamplePlayingCounter::decrement() noexcept VANTOR_NONBLOCKING
{
    mirror(mPlaying.fetch_sub(1, std::memory_order_acq_rel) - 1);
}

void SamplePlayingCounter::mirror(int32_t count) noexcept VANTOR_NONBLOCKING
{
    // The record holds a plain int32, and atomic_ref makes the store atomic without changing its
    // type.
    if (mSharedCounter)
        std::atomic_ref<int32_t>(*mSharedCounter).store(count, std::memory_order_release);
}

// ---------------------------------------------------------------- node

SingleSampleResourceNode::SingleSampleResourceNode(SingleSampleResource* resource) noexcept
    : SamplerResourceNode(resource), mResource(resource), mPlaying(new SamplePlayingCounter(nullptr))
{
}

SingleSampleResourceNode::~SingleSampleResourceNode() = default;

void SingleSampleResourceNode::initialize()
{
    SamplerResourceNode::initialize();
    base::core::SmartPtr<SingleSampleResourceData> data(new SingleSampleResourceData());
    data->sampleStart = mResource->getSampleStart();
    data->sampleEnd = mResource->getSampleEnd();
    data->loopStart = mResource->getLoopStart();
    data->loopEnd = mResource->getLoopEnd();
    data->loopCrossfadeLength = mResource->getLoopCrossfadeLength();
    data->keytrack = mResource->getKeytrack();
    data->rootKey = mResource->getRootKey();
    data->fineTune = static_cast<float>(mResource->getFineTune());
    data->gainDb = static_cast<float>(mResource->getGainDb());
    data->loopMode = mResource->loopModeValue();
    data->reverse = mResource->getReverse();
    // The data object is new and holds no referrer yet, so the returned pointer is null and can be
    // dropped.
    data->exchangeReferrer(mResource->acquireReferrer());
    // The record's first int32 takes the counter (model thread: the helper
    // resolves its handle here when it has not yet). Before the node joins
    // the graph nothing plays it yet, so the counter starts anew.
    EngineSharedMemoryHelper* helper = mResource->getEngineSharedMemoryHelper();
    // Replaces the counter from the constructor, which keeps mPlaying non-null until here; the
    // node's counting methods use it without a check.
    mPlaying = base::core::SmartPtr<SamplePlayingCounter>(
        new SamplePlayingCounter(base::core::SmartPtr<SharedRecord>(helper ? helper->resolveAddress() : nullptr)));
    data->playing = mPlaying;
    // Set last, so getResourceData answers null until the object is completely filled in.
    mData = std::move(data);
}

void SingleSampleResourceNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    SingleSampleResourceData* data = mData.get();
    // There is no data before initialize, and each handled message reads argument 0, so an empty
    // pack is ignored.
    if (!data || !arguments || arguments->getCount() < 1)
        return;
    switch (id) {
    case kReferrerMessage:
        // The new referrer is in place before the old one is handed to ModelThreadRelease, so the
        // data never holds one that is being released.
        ModelThreadRelease::destroyReferrer(
            data->exchangeReferrer(static_cast<engine::MediaItemReferrer*>(arguments->getPointer(0))));
        break;
    case kLoopModeMessage: data->loopMode = arguments->getInt(0); break;
    case kReverseMessage: data->reverse = arguments->getBool(0); break;
    case kKeytrackMessage: data->keytrack = arguments->getDouble(0); break;
    case kRootKeyMessage: data->rootKey = arguments->getInt(0); break;
    // Narrowed to float as in initialize, so a value is stored alike whether it was set before or
    // after the node was made.
    case kFineTuneMessage: data->fineTune = static_cast<float>(arguments->getDouble(0)); break;
    case kGainDbMessage: data->gainDb = static_cast<float>(arguments->getDouble(0)); break;
    case kSampleStartMessage: data->sampleStart = arguments->getDouble(0); break;
    case kSampleEndMessage: data->sampleEnd = arguments->getDouble(0); break;
    case kLoopStartMessage: data->loopStart = arguments->getDouble(0); break;
    case kLoopEndMessage: data->loopEnd = arguments->getDouble(0); break;
    case kLoopCrossfadeLengthMessage: data->loopCrossfadeLength = arguments->getDouble(0); break;
    default: break;
    }
}

} // namespace zrv::core
