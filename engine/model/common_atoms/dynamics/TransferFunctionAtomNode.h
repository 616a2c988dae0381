// The node of the transfer-function atoms (the gain computers): the generic
// atom node that also holds the node of the atom's engine_analysis_helper,
// through which the soft-knee processor publishes its levels.
//
// A helper that has a node keeps it (its node manager disposes of it); for
// one without, the node is made here, registered with the helper and owned
// by this node (EmbeddedHelperNode). Either way this node is its parent and
// receives its should_be_updated_by_engine changes as message 0, which the
// processors ignore. The node holds a reference to the helper, so that on
// destruction it can unregister the node it made (a later node of the atom
// makes a new one) and detach itself from one it took. Built without a
// helper, the node holds none and nothing is published.
//
// Made and initialised on the model thread; read on the audio thread.
#pragma once

#include "engine/graph/AtomNode.h"

#include "base/core/object/Object.h"

#include "base/core/system/Realtime.h"

#include <memory>

namespace zrv::core {
class EmbeddedHelperNode;
class EngineSharedMemoryHelper;
class EngineSharedMemoryHelperNode;
} // namespace zrv::core

namespace zrv::common_atoms {

class TransferFunctionAtom;

class alignas(64) TransferFunctionAtomAtomNode final : public zrv::core::AtomNode {
public:
    // Takes (or makes) the node of the atom's helper.
    explicit TransferFunctionAtomAtomNode(TransferFunctionAtom& atom);
    // Unregisters or detaches the helper's node. Model thread.
    ~TransferFunctionAtomAtomNode() override;

    zrv::core::EngineSharedMemoryHelperNode* helperNode() const noexcept VANTOR_NONBLOCKING { return mHelper; }

private:
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> mHelperObject;
    std::unique_ptr<zrv::core::EmbeddedHelperNode> mOwnedHelper;
    zrv::core::EngineSharedMemoryHelperNode* mHelper = nullptr;
};

} // namespace zrv::common_atoms
