#include "engine/model/common_atoms/sampling/LayerPrimeLocation.h"

#include "engine/model/core/sampling/ModelThreadRelease.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeManager.h"
#include "engine/media/MediaQueue.h"
#include "engine/media/SamplePrimeLocation.h"
#include "engine/media/SampleStream.h"

#include <atomic>
#include <new>
#include <utility>

namespace zrv::common_atoms {

LayerPrimeLocation::~LayerPrimeLocation() = default;

namespace {
std::atomic<engine::NodeOwner*> gReceiver{nullptr};
} // namespace

// The one model-thread receiver of every location's records: it stands for
// no model object, so its messages arrive whatever became of the player.
class ModelThreadPrimeLocation::Receiver final : public engine::NodeOwner {
public:
    // Made by the first create (model thread), before any location of it
    // publishes.
    static Receiver& instance() noexcept VANTOR_NONBLOCKING
    {
        if (engine::NodeOwner* receiver = gReceiver.load(std::memory_order_acquire))
            return *static_cast<Receiver*>(receiver);
        VANTOR_REALTIME_ESCAPE(MODEL_THREAD, return make(););
    }

    static Receiver& make()
    {
        // Never destroyed: messages may name it until the last node manager goes.
        alignas(Receiver) static unsigned char storage[sizeof(Receiver)];
        static Receiver* const receiver = new (storage) Receiver();
        gReceiver.store(receiver, std::memory_order_release);
        return *receiver;
    }

    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }

    // The message's reference to the location is given back here.
    void receiveNodeMessage(int32_t, engine::Arguments* arguments) override
    {
        if (!arguments || arguments->getCount() < 1)
            return;
        auto* location = static_cast<ModelThreadPrimeLocation*>(arguments->getPointer(0));
        location->apply();
        location->decrementRefCount();
    }
};

ModelThreadPrimeLocation::ModelThreadPrimeLocation()
    : mMedia(new engine::SimpleSamplePrimeLocation(engine::processMediaQueue()))
{
}

ModelThreadPrimeLocation::~ModelThreadPrimeLocation() = default;

ModelThreadPrimeLocation* ModelThreadPrimeLocation::create()
{
    Receiver::make();
    auto* location = new ModelThreadPrimeLocation();
    location->incrementRefCount();
    return location;
}

void ModelThreadPrimeLocation::setStream(engine::SampleStream* stream) noexcept VANTOR_NONBLOCKING
{
    if (stream == mStream)
        return;
    engine::SampleStream* old = mStream;
    if (stream)
        stream->incrementRefCount();
    mStream = stream;
    if (!stream) {
        mEnabled = false;
        mFirstBlock = -1;
        mLastBlock = -1;
    }
    // The record naming the new stream goes first; the old stream's release
    // follows it on the same queue.
    publish();
    zrv::core::ModelThreadRelease::releaseObject(old);
}

void ModelThreadPrimeLocation::setRegion(bool enabled, int64_t startFrame, int64_t endFrame, int32_t firstBlock,
                                         int32_t lastBlock) noexcept VANTOR_NONBLOCKING
{
    mEnabled = enabled;
    mStartFrame = startFrame;
    mEndFrame = endFrame;
    mFirstBlock = firstBlock;
    mLastBlock = lastBlock;
}

void ModelThreadPrimeLocation::updateReferrer() noexcept VANTOR_NONBLOCKING
{
    if (mStream)
        publish();
}

void ModelThreadPrimeLocation::publish() noexcept VANTOR_NONBLOCKING
{
    // A sequence lock: the odd number goes out before any field (each field
    // store releases it), the even one after all of them.
    const uint32_t sequence = mSequence.load(std::memory_order_relaxed);
    mSequence.store(sequence + 1, std::memory_order_relaxed);
    mPublishedStream.store(mStream, std::memory_order_release);
    mPublishedEnabled.store(mEnabled, std::memory_order_release);
    mPublishedStart.store(mStartFrame, std::memory_order_release);
    mPublishedEnd.store(mEndFrame, std::memory_order_release);
    mPublishedFirst.store(mFirstBlock, std::memory_order_release);
    mPublishedLast.store(mLastBlock, std::memory_order_release);
    mSequence.store(sequence + 2, std::memory_order_release);

    if (mPosted.exchange(true, std::memory_order_acq_rel))
        return; // the message on its way reads this record
    engine::NodeManager* manager = engine::NodeManager::ofEngine();
    if (!manager) {
        // No engine: no audio thread runs, the media side may work here.
        mPosted.store(false, std::memory_order_release);
        VANTOR_REALTIME_ESCAPE(MODEL_THREAD, apply(););
        return;
    }
    incrementRefCount(); // the message's
    if (!manager->postToModel(&Receiver::instance(), 0, engine::Arguments::makePointer(this))) {
        mPosted.store(false, std::memory_order_release);
        mDropped.fetch_add(1, std::memory_order_relaxed);
        // The owner's reference remains: never the last one, nothing is freed.
        VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, decrementRefCount(););
    }
}

void ModelThreadPrimeLocation::apply()
{
    mPosted.store(false, std::memory_order_release);
    if (mDisposed)
        return;
    engine::SampleStream* stream = nullptr;
    bool enabled = false;
    int64_t start = 0;
    int64_t end = 0;
    int32_t first = -1;
    int32_t last = -1;
    for (;;) {
        const uint32_t before = mSequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue; // the audio thread is inside its few stores
        // Acquire loads: a field of a newer record shows its odd number below.
        stream = mPublishedStream.load(std::memory_order_acquire);
        enabled = mPublishedEnabled.load(std::memory_order_acquire);
        start = mPublishedStart.load(std::memory_order_acquire);
        end = mPublishedEnd.load(std::memory_order_acquire);
        first = mPublishedFirst.load(std::memory_order_acquire);
        last = mPublishedLast.load(std::memory_order_acquire);
        if (mSequence.load(std::memory_order_relaxed) == before)
            break;
    }
    mMedia->setStream(stream);
    if (stream)
        mMedia->set(enabled, start, end, first, last);
}

void ModelThreadPrimeLocation::dispose()
{
    mDisposed = true;
    if (mMedia) {
        mMedia->dispose();
        mMedia.reset();
    }
    if (engine::SampleStream* stream = std::exchange(mStream, nullptr))
        stream->decrementRefCount();
    decrementRefCount(); // the owner's; pending messages hold their own
}

} // namespace zrv::common_atoms
