/*
 * Carries releases from the threads that run the graph to the model thread. The two public entry
 * points drop null and pass a kind and a raw pointer to post, which queues them for the single
 * receiver or, without a node manager, runs them at once. receiveNodeMessage later unpacks the
 * pointer, and both ways end in runNow.
 */
#include "engine/model/core/sampling/ModelThreadRelease.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeManager.h"
#include "engine/media/MediaItem.h"

#include "base/core/object/Object.h"

#include <new>

namespace zrv::core {

ModelThreadRelease& ModelThreadRelease::instance() noexcept VANTOR_NONBLOCKING
{
    // Never destroyed: messages may name it until the last node manager goes.
    alignas(ModelThreadRelease) static unsigned char storage[sizeof(ModelThreadRelease)];
    // The static holds just a pointer into the raw storage, so no destructor runs for the receiver
    // at exit. Concurrent first calls still construct it once.
    static ModelThreadRelease* const receiver = [] {
        base::core::RealtimeChecksOff once; // the first call constructs it
        return new (storage) ModelThreadRelease();
    }();
    return *receiver;
}

void ModelThreadRelease::destroyReferrer(engine::MediaItemReferrer* referrer) noexcept VANTOR_NONBLOCKING
{
    if (referrer)
        post(kDestroyReferrer, referrer);
}

void ModelThreadRelease::releaseObject(base::core::Object* object) noexcept VANTOR_NONBLOCKING
{
    if (object)
        post(kReleaseObject, object);
}

uint64_t ModelThreadRelease::getLostCount() noexcept VANTOR_NONBLOCKING
{
    // Relaxed order is enough, since the count guards no other data.
    return instance().mLost.load(std::memory_order_relaxed);
}

void ModelThreadRelease::post(int32_t kind, void* pointer) noexcept VANTOR_NONBLOCKING
{
    ModelThreadRelease& receiver = instance();
    engine::NodeManager* manager = engine::NodeManager::ofEngine();
    if (!manager) {
        // No engine: no audio thread runs, the caller may free.
        base::core::RealtimeChecksOff noAudioThread;
        runNow(kind, pointer);
        return;
    }
    if (!manager->postToModel(&receiver, kind, engine::Arguments::makePointer(pointer)))
        receiver.mLost.fetch_add(1, std::memory_order_relaxed);
}

void ModelThreadRelease::runNow(int32_t kind, void* pointer)
{
    switch (kind) {
    case kDestroyReferrer: static_cast<engine::MediaItemReferrer*>(pointer)->destroy(); break;
    // Gives up one reference only; the object lives on while others hold it.
    case kReleaseObject: static_cast<base::core::Object*>(pointer)->decrementRefCount(); break;
    default: break;
    }
}

void ModelThreadRelease::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // A message without arguments names nothing to release.
    if (arguments && arguments->getCount() > 0)
        runNow(kind, arguments->getPointer(0));
}

} // namespace zrv::core
