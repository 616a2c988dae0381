// Processables: every object of the audio graph (the nodes that mirror model
// objects and the DSP processors) derives from engine::Processable.
//
// A processable answers one question for the audio thread: what it wants
// called for each block (getProcessCallback). It caches the answer; when the
// answer changes it runs processCallbackChanged and, through
// refreshAndNotifyParent, tells its parent, whose default childCallbackChanged
// refreshes in turn. So a change travels upward until a container's own
// callback does not change or a container rebuilds its step list instead.
// Parents call the cached callbacks directly; nothing is dispatched
// virtually per block.
//
// Setting `disabled` and refreshing takes a processable out of the per-block
// work (its cached callback becomes empty); clearing it and refreshing puts
// it back. activate/deactivate and the voice variants never refresh.
//
// Threads: everything here runs on the thread that runs the graph (the audio
// thread while the node manager applies changes at a block start, or inside
// a callback going idle), or on the thread that owns the graph before it is
// attached. Nothing locks. Instances live on 64-byte aligned storage.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"
#include "engine/graph/ProcessCallback.h"

#include <cstdint>

namespace engine {

class Arguments;
class Inport;
class Outport;

class Processable : public base::core::AlignedClass<64>, public base::core::NonCopyable, public base::core::NonMovable {
public:
    Processable() noexcept = default;
    virtual ~Processable();

    virtual Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING = 0;
    virtual void connectInport(uint32_t index, Outport* source) noexcept VANTOR_NONBLOCKING = 0;
    // Builds what the object contains (child nodes, processors). Model
    // thread, before the object joins the graph; default nothing.
    virtual void initialize();
    // A message from the model thread, delivered by the node manager; the
    // pack may be read only during the call.
    virtual void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING = 0;
    // Stores the parent and refreshes; the parent is not told (it is the
    // caller and builds its lists after adding its children).
    virtual void setParent(Processable* parent) noexcept VANTOR_NONBLOCKING;
    // After the cached callback changed to `callback`; default nothing.
    virtual void processCallbackChanged(const ProcessCallback& callback) noexcept VANTOR_NONBLOCKING;
    virtual void activate() noexcept VANTOR_NONBLOCKING;
    virtual void deactivate() noexcept VANTOR_NONBLOCKING;
    virtual void activateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING;
    virtual void deactivateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING;
    // A child's cached callback changed; default refreshAndNotifyParent.
    virtual void childCallbackChanged(Processable* child) noexcept VANTOR_NONBLOCKING;
    // What to call per block; default the empty callback.
    virtual ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING;

    // Stores the candidate (empty while disabled, else getProcessCallback)
    // when it differs from the cached one, then processCallbackChanged.
    void refreshProcessCallback() noexcept VANTOR_NONBLOCKING;
    // refreshProcessCallback, then the parent's childCallbackChanged when the
    // cached callback changed.
    void refreshAndNotifyParent() noexcept VANTOR_NONBLOCKING;

    const ProcessCallback& processCallback() const noexcept VANTOR_NONBLOCKING { return mProcessCallback; }
    Processable* getParent() const noexcept VANTOR_NONBLOCKING { return mParent; }
    bool isDisabled() const noexcept VANTOR_NONBLOCKING { return mDisabled; }
    // Does not refresh: callers follow with refreshAndNotifyParent.
    void setDisabled(bool disabled) noexcept VANTOR_NONBLOCKING { mDisabled = disabled; }
    bool isActive() const noexcept VANTOR_NONBLOCKING { return mActive; }

private:
    ProcessCallback mProcessCallback;
    Processable* mParent = nullptr;
    bool mDisabled = false;
    bool mActive = true;
};

// The base of every DSP processor: ports and readiness.
class Processor : public Processable {
public:
    // Whether the processor may run (its required inports are connected);
    // default true.
    virtual bool isReady() const noexcept VANTOR_NONBLOCKING;
    virtual bool isVoiceExpander() const noexcept VANTOR_NONBLOCKING;
    virtual bool isVoiceReducer() const noexcept VANTOR_NONBLOCKING;
    virtual Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING = 0;
    // After inport `index` got a new source / lost its source; default nothing.
    virtual void inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING;
    virtual void inportDisconnected(uint32_t index) noexcept VANTOR_NONBLOCKING;
    // Whether the processor may run while inport `index` is unconnected;
    // default false.
    virtual bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING;
    virtual uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING = 0;
    virtual uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING = 0;

    // Connects getInport(index) to source and calls inportConnected when
    // that changed anything; a null source disconnects a connected inport
    // and calls inportDisconnected. An index without an inport is ignored.
    void connectInport(uint32_t index, Outport* source) noexcept VANTOR_NONBLOCKING override;
};

// Connects the source's outport to the destination's inport.
void connectPorts(Processable& source, uint32_t outport, Processable& destination,
                  uint32_t inport) noexcept VANTOR_NONBLOCKING;

} // namespace engine
