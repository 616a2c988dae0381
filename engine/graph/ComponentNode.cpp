/*
 * Gives a component node its voice count, oversampling shift and embedded settings node, and
 * refuses port connections. initialize reads the polyphony and the settings node from the model;
 * either step does nothing when there is no model. The settings node pointer is shared between
 * attachSettingsNode, the destructor and the embedder, which clears it when the node is disposed
 * elsewhere, so that the destructor does not delete it a second time.
 */
#include "engine/graph/ComponentNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/NodeOwner.h"

namespace zrv::core {

ComponentNode::~ComponentNode() { delete mSettingsNode; }

engine::Outport* ComponentNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING
{
    notImplemented("This component has no overridden outport!");
    return nullptr;
}

void ComponentNode::connectInport(uint32_t, engine::Outport*) noexcept VANTOR_NONBLOCKING
{
    notImplemented("This component has no ports!");
}

void ComponentNode::connectVoiceInport(uint32_t, uint32_t, engine::Outport*) noexcept VANTOR_NONBLOCKING
{
    notImplemented("This component has no ports!");
}

void ComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == kVoiceCountMessage && arguments && arguments->getCount() > 0)
        setVoiceCount(arguments->getInt(0));
}

void ComponentNode::initialize()
{
    updateVoiceCount();
    attachSettingsNode();
}

void ComponentNode::attachSettingsNode()
{
    engine::NodeOwner* settings = getModel() ? getModel()->getSettingsOwner() : nullptr;
    if (!settings)
        return;
    engine::EngineNode* node = settings->provideNode();
    if (node == mSettingsNode)
        return;
    // An unchanged node has already returned above, so the node just provided is never the one
    // deleted here. deleteEmbedded also makes the old node's owner forget it.
    engine::EngineNode::deleteEmbedded(mSettingsNode);
    mSettingsNode = node;
    if (mSettingsNode != nullptr)
        mSettingsNode->setEmbedder(&mSettingsEmbedder);
}

void ComponentNode::SettingsEmbedder::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // The comparison keeps a report about another node from dropping the current one.
    if (&node == mComponent.mSettingsNode)
        mComponent.mSettingsNode = nullptr;
}

void ComponentNode::updateVoiceCount()
{
    if (getModel())
        setVoiceCount(getModel()->getPolyphony());
}

void ComponentNode::setOversamplingShift(int32_t shift) noexcept VANTOR_NONBLOCKING
{
    // A shift of -1 becomes 0 and 6 becomes 4, so a block grows at most sixteenfold.
    mOversamplingShift = shift < 0 ? 0 : (shift > kMaximumOversamplingShift ? kMaximumOversamplingShift : shift);
}

void ComponentNode::requestContinuousProcessing() noexcept VANTOR_NONBLOCKING
{
    engine::EngineNode* parent = getParentContainer();
    if (auto* module = dynamic_cast<AtomModule*>(parent))
        module->requestContinuousProcessing();
    else if (auto* component = dynamic_cast<ComponentNode*>(parent))
        component->requestContinuousProcessing();
}

void ComponentNode::setInputActive(int32_t, bool) noexcept VANTOR_NONBLOCKING {}

void ComponentNode::reset() noexcept VANTOR_NONBLOCKING {}

} // namespace zrv::core
