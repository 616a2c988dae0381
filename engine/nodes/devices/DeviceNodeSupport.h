// What the device and device chain nodes share: the built-in processors they
// own outright, made from port codes, and the nodes they embed. Model thread.
#pragma once

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeOwner.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/ProcessorSupport.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace zrv::core {

template <typename P>
std::unique_ptr<P> makeOwnedProcessor(std::initializer_list<uint32_t> inports, std::initializer_list<uint32_t> outports)
{
    auto& creator = engine::ProcessorCreatorSingleton<P>::instance();
    const engine::ProcessorDescription description = engine::describeProcessor(&creator, inports, outports);
    return std::unique_ptr<P>(static_cast<P*>(creator.create(description, engine::VoiceInfo{})));
}

// Embeds a node made from an object: owned here, told when it is disposed
// on its own. Null without an object, a node or a node of the class.
template <typename N>
N* embed(engine::NodeOwner* owner, engine::NodeEmbedder& embedder, engine::Processable* parent)
{
    N* node = owner != nullptr ? dynamic_cast<N*>(owner->provideNode()) : nullptr;
    if (node != nullptr) {
        node->setEmbedder(&embedder);
        if (parent != nullptr)
            node->setParent(parent);
    }
    return node;
}

// Lets go of and deletes an embedded node (null allowed).
inline void releaseEmbedded(engine::EngineNode* node) noexcept
{
    if (node != nullptr)
        node->setEmbedder(nullptr);
    engine::EngineNode::deleteEmbedded(node);
}

} // namespace zrv::core
