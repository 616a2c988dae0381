/*
 * Supplies the default behaviour of a graph node, so that a concrete node overrides only what it
 * supports. The defaults are hooks that do nothing, queries that answer with an empty, zero or
 * false value, and port and child operations that report a broken contract through notImplemented.
 * Voice-specific port calls fall back to the plain ones, and requestProcessing climbs the parent
 * link. deleteEmbedded destroys a node held by another node and keeps the node's owner in step.
 */
#include "engine/graph/EngineNode.h"
#include "engine/graph/IllegalState.h"

#include "engine/graph/NodeOwner.h"
#include "engine/graph/Ports.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <cstdlib>
#include <cxxabi.h>
#include <string>
#include <typeinfo>

namespace engine {

namespace {

std::string className(const EngineNode& node)
{
    // Through a reference to a polymorphic object, typeid names the dynamic class, so dump prints
    // the derived node's name.
    const char* mangled = typeid(node).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // __cxa_demangle allocates with malloc, so its result goes to free, and only after the copy
    // into name; on failure it is null, which free accepts.
    std::free(demangled);
    return name;
}

} // namespace

EngineNode::~EngineNode() = default;

void EngineNode::notImplemented(const char* reason, std::source_location where) noexcept VANTOR_NONBLOCKING
{
    // With assertions off the call simply returns and the caller carries on, which is why
    // getOutport still needs a null result.
    if (!base::core::assertionsEnabled.load(std::memory_order_relaxed))
        return;
    VANTOR_REALTIME_ESCAPE(BROKEN_CONTRACT, // the report may allocate and should be seen; the process ends
                           base::core::String message("Not implemented");
                           if (reason) message = message + ": " + reason; base::core::fatalAssertionFailed(
                               "false", message, where.file_name(), static_cast<int>(where.line())););
}

void illegalState(const char* reason, std::source_location where) noexcept VANTOR_NONBLOCKING
{
    // Unlike notImplemented, this does not consult assertionsEnabled: the process ends in either
    // setting.
    VANTOR_REALTIME_ESCAPE(
        BROKEN_CONTRACT, // the engine ends here
        base::core::abortWithMessage(base::core::String("Illegal state: ") + base::core::String(reason),
                                     where.file_name(), static_cast<int>(where.line())););
}

Outport* EngineNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING
{
    notImplemented("This object is not connectable!");
    return nullptr;
}

void EngineNode::connectInport(uint32_t, Outport*) noexcept VANTOR_NONBLOCKING
{
    notImplemented("This object is not connectable!");
}

void EngineNode::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

void EngineNode::beginBlock() noexcept VANTOR_NONBLOCKING {}

void EngineNode::attachSettingsNode() {}

void EngineNode::dump(int32_t indent)
{
    // Three spaces per level: indent 2 gives 6, and a negative indent gives none instead of
    // wrapping to a huge size_t.
    std::string line(static_cast<size_t>(indent > 0 ? indent : 0) * 3, ' ');
    line += className(*this);
    base::core::getOutputStream().println(line.c_str());
}

void EngineNode::attachedToParent(EngineNode*) noexcept VANTOR_NONBLOCKING {}

void EngineNode::detachedFromParent(EngineNode*) noexcept VANTOR_NONBLOCKING {}

void EngineNode::onDispose() noexcept VANTOR_NONBLOCKING {}

void EngineNode::resolveReferences() {}

void EngineNode::addChild(uint32_t, EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING { notImplemented(); }

void EngineNode::removeChild(uint32_t, EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING { notImplemented(); }

void EngineNode::clearChildren(uint32_t) noexcept VANTOR_NONBLOCKING { notImplemented(); }

zrv::core::NodeChildContainerBase* EngineNode::getChildContainer(uint32_t) noexcept VANTOR_NONBLOCKING
{
    return nullptr;
}

EngineNode* EngineNode::getParentNode() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<EngineNode*>(getParent());
}

EngineNode* EngineNode::requestProcessing() noexcept VANTOR_NONBLOCKING
{
    EngineNode* parent = getParentNode();
    // Recurses towards the root until an override answers; without one the result is null.
    return parent ? parent->requestProcessing() : nullptr;
}

void EngineNode::updateVoiceCount() {}

Outport* EngineNode::getVoiceOutport(uint32_t outport, uint32_t) noexcept VANTOR_NONBLOCKING
{
    // The voice index is dropped, so all voices share one outport unless a node overrides this.
    return getOutport(outport);
}

void EngineNode::connectVoiceInport(uint32_t inport, uint32_t, Outport* source) noexcept VANTOR_NONBLOCKING
{
    connectInport(inport, source);
}

bool EngineNode::hasPolyphonicInput() const noexcept VANTOR_NONBLOCKING { return false; }

bool EngineNode::hasPolyphonicOutput() const noexcept VANTOR_NONBLOCKING { return false; }

uint32_t EngineNode::getNodeInportCount() const noexcept VANTOR_NONBLOCKING { return 0; }

uint32_t EngineNode::getNodeOutportCount() const noexcept VANTOR_NONBLOCKING { return 0; }

uint32_t EngineNode::getNodeInportType(uint32_t) const noexcept VANTOR_NONBLOCKING { return kNoPortType; }

uint32_t EngineNode::getNodeOutportType(uint32_t) const noexcept VANTOR_NONBLOCKING { return kNoPortType; }

void EngineNode::setVoiceCount(int32_t) noexcept VANTOR_NONBLOCKING {}

bool EngineNode::isComposite() const noexcept VANTOR_NONBLOCKING { return false; }

std::string_view EngineNode::getStepName() const noexcept VANTOR_NONBLOCKING { return {}; }

EngineNode* const* EngineNode::getDependencies(int32_t& count) noexcept VANTOR_NONBLOCKING
{
    // Count and pointer agree on an empty list, so a loop over the count never reads the null
    // pointer.
    count = 0;
    return nullptr;
}

void EngineNode::clearAllBuffers() noexcept VANTOR_NONBLOCKING {}

EngineNode* EngineNode::getParentContainer() const noexcept VANTOR_NONBLOCKING { return getParentNode(); }

NodeOwner* EngineNode::getNodeOwner() const noexcept VANTOR_NONBLOCKING { return nullptr; }

void EngineNode::deleteEmbedded(EngineNode* node) noexcept
{
    if (node == nullptr)
        return;
    // The owner's pointer is cleared before the delete, so it does not keep the address of a
    // destroyed node. This happens only if it still refers to this node; an owner that already
    // holds a replacement keeps it.
    if (NodeOwner* owner = node->getNodeOwner(); owner != nullptr && owner->getNode() == node)
        owner->setNode(nullptr);
    delete node;
}

} // namespace engine
