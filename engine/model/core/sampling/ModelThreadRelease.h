// The road by which the audio thread gives the sampler's media references
// and data objects back to the model thread, where they may be freed: a
// referrer record leaves its media item's referrer list there (which the
// model thread appends to), and a data object's last reference drops there.
//
// Both travel as node-to-model messages of the engine's node manager
// (NodeManager::postToModel) addressed to one process-wide receiver that
// stands for no model object, so that they arrive even when the resource
// they came from is gone. Without an engine nothing runs the graph
// concurrently, and the release happens at once on the calling thread. A
// message the node manager cannot take (its queue full) is lost rather than
// freed on the audio thread, and counted.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/NodeOwner.h"

#include <atomic>
#include <cstdint>

namespace base::core {
class Object;
} // namespace base::core

namespace engine {
class MediaItemReferrer;
} // namespace engine

namespace zrv::core {

class ModelThreadRelease final : public engine::NodeOwner {
public:
    static constexpr int32_t kDestroyReferrer = 0; // raw pointer: the referrer
    static constexpr int32_t kReleaseObject = 1;   // raw pointer: the object

    static ModelThreadRelease& instance() noexcept VANTOR_NONBLOCKING;

    // Hands the referrer (may be null: nothing) to the model thread, which
    // gives it back to its item and deletes it. Any thread that runs the
    // graph.
    static void destroyReferrer(engine::MediaItemReferrer* referrer) noexcept VANTOR_NONBLOCKING;
    // Drops one reference to the object (may be null: nothing) on the model
    // thread. Any thread that runs the graph.
    static void releaseObject(base::core::Object* object) noexcept VANTOR_NONBLOCKING;

    // What could not be handed over and was left unfreed. Any thread.
    static uint64_t getLostCount() noexcept VANTOR_NONBLOCKING;

    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    // Model thread: runs the release the message names.
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

private:
    ModelThreadRelease() = default;

    static void post(int32_t kind, void* pointer) noexcept VANTOR_NONBLOCKING;
    static void runNow(int32_t kind, void* pointer);

    std::atomic<uint64_t> mLost{0};
};

} // namespace zrv::core
