/*
 * Carries a sampler resource from the model to the audio side. The setters turn a resource into
 * its node and post that as a message; handleMessage stores the pointer and raises mChanged;
 * process turns the flag into one pointer event on the outport. initialize has to come before
 * processing, because it makes the outport that process uses without a check.
 */
#include "engine/model/common_atoms/SamplerResourceComponent.h"

#include "engine/model/core/sampling/SamplerResourceNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeManager.h"

#include "zorva_core/SamplerResource.h"

#include <optional>

namespace zrv::common_atoms {

using ::zrv::core::SamplerResourceNode;

// ---------------------------------------------------------------- model

engine::EngineNodePtr SamplerResourceComponent::createNode()
{
    return std::make_unique<SamplerResourceComponentNode>(this);
}

SamplerResourceNode* SamplerResourceComponent::provideResourceNode(::zrv::core::SamplerResource* resource)
{
    // A node of another type gives null as well, which the component's node then takes as nothing
    // to publish.
    return resource ? dynamic_cast<SamplerResourceNode*>(resource->provideNode()) : nullptr;
}

namespace {

// One transaction for a relationship change and its message, so that the
// node never holds a node whose disposal was applied before its
// replacement; none without a node or an engine.
void openTransaction(std::optional<engine::NodeManager::Transaction>& transaction,
                     const SamplerResourceComponent& component)
{
    if (engine::NodeManager* manager = component.getNode() ? engine::NodeManager::forModelThread() : nullptr)
        transaction.emplace(*manager);
}

} // namespace

void SamplerResourceComponent::setPlaybackResource(::zrv::core::SamplerResource* target)
{
    // Declared before the change and the message, so it ends only when the setter returns and
    // covers both.
    std::optional<engine::NodeManager::Transaction> transaction;
    openTransaction(transaction, *this);
    if (target != getPlaybackResource())
        SamplerResourceComponentBase::setPlaybackResource(target);
    if (!getNode())
        return;
    // The pointer goes out as exactly a SamplerResourceNode, the type handleMessage casts it back
    // to; a pointer to a base class would not survive that cast.
    sendMessageToNode(SamplerResourceComponentNode::kPlaybackResourceMessage,
                      engine::Arguments::makeObject(provideResourceNode(target)));
}

void SamplerResourceComponent::setResource(::zrv::core::SamplerResource* target)
{
    std::optional<engine::NodeManager::Transaction> transaction;
    openTransaction(transaction, *this);
    if (target != getResource())
        SamplerResourceComponentBase::setResource(target);
    if (!getNode())
        return;
    sendMessageToNode(SamplerResourceComponentNode::kOwnResourceMessage,
                      engine::Arguments::makeObject(provideResourceNode(target)));
}

// ---------------------------------------------------------------- node

SamplerResourceComponentNode::SamplerResourceComponentNode(SamplerResourceComponent* component) noexcept
    : ComponentNode(component), mComponent(component)
{
}

SamplerResourceComponentNode::~SamplerResourceComponentNode() { delete mOwned; }

void SamplerResourceComponentNode::initialize()
{
    ComponentNode::initialize();
    auto outport = std::make_unique<engine::DiscreteParameterOutport>(kPointerEventType, kOutportCapacity);
    const engine::PointerEvent<void> initial{0, nullptr};
    outport->buffer()->append(&initial, sizeof(initial));
    mOutport = std::move(outport);
    SamplerResourceNode* own = SamplerResourceComponent::provideResourceNode(mComponent->getResource());
    // A second initialisation can be handed the node already owned, which must then be kept and
    // not deleted.
    if (own != mOwned)
        delete mOwned;
    mOwned = own;
    mCurrent = own;
    // Has to follow the assignment of mOutport: getProcessCallback gives an empty callback while
    // there is none.
    refreshProcessCallback();
    // Makes the first block publish the own resource's data after the initial null event.
    mChanged = true;
}

void SamplerResourceComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case kPlaybackResourceMessage:
        // A message without arguments changes nothing, whereas one holding a null object clears
        // what is published.
        if (arguments && arguments->getCount() > 0) {
            mCurrent = static_cast<SamplerResourceNode*>(arguments->getPointer(0));
            mChanged = true;
        }
        break;
    case kOwnResourceMessage:
        if (arguments && arguments->getCount() > 0) {
            auto* own = static_cast<SamplerResourceNode*>(arguments->getPointer(0));
            // Publishing the replaced resource would publish a node on its
            // way out: its successor is published instead.
            if (mCurrent == mOwned && own != mOwned) {
                // Also reached when both pointers are null: the first own resource to arrive is
                // then published at once. Sending the owned node again does not get here.
                mCurrent = own;
                mChanged = true;
            }
            mOwned = own;
        }
        break;
    case kVoiceCountMessage: ComponentNode::handleMessage(id, arguments); break;
    default: break;
    }
}

engine::Outport* SamplerResourceComponentNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING
{
    return mOutport.get();
}

uint32_t SamplerResourceComponentNode::getNodeOutportType(uint32_t) const noexcept VANTOR_NONBLOCKING
{
    return kPointerEventType;
}

engine::ProcessCallback SamplerResourceComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return mOutport ? engine::ProcessCallback::make<&SamplerResourceComponentNode::process>(this)
                    : engine::ProcessCallback();
}

void SamplerResourceComponentNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    // Runs even when nothing changed, and before the append, so the outport holds at most two
    // events after a block: the last one published and the new one.
    mOutport->keepLastEventOnly();
    if (!mChanged)
        return;
    // The data object is asked for when it is published, not when the message arrived.
    const engine::PointerEvent<void> event{0, mCurrent ? mCurrent->getResourceData() : nullptr};
    // When the append fails the flag stays set, and the next block tries again.
    if (mOutport->buffer()->append(&event, sizeof(event)))
        mChanged = false;
}

} // namespace zrv::common_atoms
