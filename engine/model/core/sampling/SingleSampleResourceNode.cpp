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
    if (mReferrer)
        mReferrer->destroy();
}

void SingleSampleResourceData::forEachSample(int32_t, int32_t, int32_t, int32_t,
                                             const SampleVisitor& visit) noexcept VANTOR_NONBLOCKING
{
    visit(SoundingSample{this, 1.0f, 0.0, 0.0, 0.0, 0});
}

engine::MediaItemReferrer*
SingleSampleResourceData::exchangeReferrer(engine::MediaItemReferrer* referrer) noexcept VANTOR_NONBLOCKING
{
    return std::exchange(mReferrer, referrer);
}

// ---------------------------------------------------------------- node

SingleSampleResourceNode::SingleSampleResourceNode(SingleSampleResource* resource) noexcept
    : SamplerResourceNode(resource), mResource(resource)
{
}

SingleSampleResourceNode::~SingleSampleResourceNode()
{
    if (mData)
        mData->owner = nullptr;
}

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
    data->exchangeReferrer(mResource->acquireReferrer());
    data->owner = this;
    if (mData)
        mData->owner = nullptr;
    mData = std::move(data);
    // The record's first int32 takes the counter (model thread: the helper
    // resolves its handle here when it has not yet).
    EngineSharedMemoryHelper* helper = mResource->getEngineSharedMemoryHelper();
    mSharedRecord = base::core::SmartPtr<SharedRecord>(helper ? helper->resolveAddress() : nullptr);
    mSharedCounter = mSharedRecord && mSharedRecord->dataBytes() >= sizeof(int32_t)
                         ? reinterpret_cast<int32_t*>(mSharedRecord->data())
                         : nullptr;
    mirror(getPlayingCount());
}

void SingleSampleResourceNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    SingleSampleResourceData* data = mData.get();
    if (!data || !arguments || arguments->getCount() < 1)
        return;
    switch (id) {
    case kReferrerMessage:
        ModelThreadRelease::destroyReferrer(
            data->exchangeReferrer(static_cast<engine::MediaItemReferrer*>(arguments->getPointer(0))));
        break;
    case kLoopModeMessage: data->loopMode = arguments->getInt(0); break;
    case kReverseMessage: data->reverse = arguments->getBool(0); break;
    case kKeytrackMessage: data->keytrack = arguments->getDouble(0); break;
    case kRootKeyMessage: data->rootKey = arguments->getInt(0); break;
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

void SingleSampleResourceNode::incrementPlayingCount() noexcept VANTOR_NONBLOCKING
{
    mirror(mPlaying.fetch_add(1, std::memory_order_acq_rel) + 1);
}

void SingleSampleResourceNode::decrementPlayingCount() noexcept VANTOR_NONBLOCKING
{
    mirror(mPlaying.fetch_sub(1, std::memory_order_acq_rel) - 1);
}

void SingleSampleResourceNode::mirror(int32_t count) noexcept VANTOR_NONBLOCKING
{
    if (mSharedCounter)
        std::atomic_ref<int32_t>(*mSharedCounter).store(count, std::memory_order_release);
}

} // namespace zrv::core
