// The nodes of the proxy port components: the points where a device's audio
// or notes enter and leave its module graph (a module's proxy_in_ports and
// proxy_out_ports, container 1 and 2 of its node).
//
// Each node has one inport and one outport of the held port's type code.
// Its outport owns no buffer: it forwards to the outport connected to its
// inport, or, with nothing connected, to a shared silent buffer (audio) or
// the shared empty event outport (notes). The node has no process callback:
// the module that runs the graph reads through it.
//
// Threads: construction on the model thread; connections and reads on the
// audio thread.
#pragma once

#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/graph/ComponentNode.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class alignas(64) ProxyPortComponentNode : public ComponentNode {
public:
    // Outport 0 the proxy; others null.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // Inport 0: the proxy forwards to source (null: the idle target).
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    uint32_t portType() const noexcept VANTOR_NONBLOCKING { return mType; }

protected:
    // type: the held port's engine port type code; idle: what the proxy
    // forwards to with nothing connected.
    ProxyPortComponentNode(engine::NodeOwner* component, uint32_t type, engine::Outport* idle) noexcept
        : ComponentNode(component), mType(type), mIdle(idle)
    {
    }

    virtual engine::Outport& proxy() noexcept VANTOR_NONBLOCKING = 0;
    // Points the proxy at target, or at the idle target for null.
    virtual void forwardTo(engine::Outport* target) noexcept VANTOR_NONBLOCKING = 0;
    engine::Outport* idleTarget() const noexcept VANTOR_NONBLOCKING { return mIdle; }

private:
    uint32_t mType;
    engine::Outport* mIdle;
};

// The node of one kind of proxy outport.
template <class Proxy>
class alignas(64) ProxyPortNodeOf final : public ProxyPortComponentNode {
public:
    ProxyPortNodeOf(engine::NodeOwner* component, uint32_t type, engine::Outport* idle) noexcept
        : ProxyPortComponentNode(component, type, idle)
    {
        mProxy.setForward(idle);
    }

protected:
    engine::Outport& proxy() noexcept VANTOR_NONBLOCKING override { return mProxy; }
    void forwardTo(engine::Outport* target) noexcept VANTOR_NONBLOCKING override
    {
        mProxy.setForward(target != nullptr ? target : idleTarget());
    }

private:
    Proxy mProxy;
};

// Float audio of one or two channels (codes 0 and 1); idle, a shared silent
// buffer of as many channels.
using AudioProxyPortComponentNode = ProxyPortNodeOf<engine::ProxyAudioOutport>;
// Note events (code 12); idle, the shared empty event outport.
using NotesProxyPortComponentNode = ProxyPortNodeOf<ProxyOutport>;

// The node for a proxy port of the given type code: audio for 0 and 1,
// notes for 12, and when noteTriggers notes (code 12, what it passes on)
// for 14; otherwise none. Model thread.
std::unique_ptr<ProxyPortComponentNode> makeProxyPortNode(engine::NodeOwner* component, uint32_t type,
                                                          bool noteTriggers);

} // namespace zrv::core
