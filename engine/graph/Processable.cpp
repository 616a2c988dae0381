/*
 * Keeps each processable's cached per-block callback in step with its state and wires processor
 * inports to outports. A refresh compares a fresh candidate with the cache and runs the change
 * hook only on a difference. The notifying form then calls the parent, which by default repeats
 * this one level up.
 */
#include "engine/graph/Processable.h"

#include "engine/graph/Ports.h"

namespace engine {

Processable::~Processable() = default;

void Processable::initialize() {}

void Processable::setParent(Processable* parent) noexcept VANTOR_NONBLOCKING
{
    mParent = parent;
    refreshProcessCallback();
}

void Processable::processCallbackChanged(const ProcessCallback&) noexcept VANTOR_NONBLOCKING {}

void Processable::activate() noexcept VANTOR_NONBLOCKING { mActive = true; }

void Processable::deactivate() noexcept VANTOR_NONBLOCKING { mActive = false; }

void Processable::activateVoice(int32_t) noexcept VANTOR_NONBLOCKING {}

void Processable::deactivateVoice(int32_t) noexcept VANTOR_NONBLOCKING {}

void Processable::childCallbackChanged(Processable*) noexcept VANTOR_NONBLOCKING { refreshAndNotifyParent(); }

ProcessCallback Processable::getProcessCallback() noexcept VANTOR_NONBLOCKING { return {}; }

void Processable::refreshProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // A disabled object is not asked at all, so side effects of an overriding getProcessCallback
    // do not run either.
    const ProcessCallback candidate = mDisabled ? ProcessCallback() : getProcessCallback();
    if (candidate == mProcessCallback)
        return;
    mProcessCallback = candidate;
    processCallbackChanged(mProcessCallback);
}

void Processable::refreshAndNotifyParent() noexcept VANTOR_NONBLOCKING
{
    // A copy, not a reference: the refresh may overwrite the member, and the comparison needs the
    // old value.
    const ProcessCallback before = mProcessCallback;
    refreshProcessCallback();
    if (mParent && !(mProcessCallback == before))
        mParent->childCallbackChanged(this);
}

bool Processor::isReady() const noexcept VANTOR_NONBLOCKING { return true; }

bool Processor::isVoiceExpander() const noexcept VANTOR_NONBLOCKING { return false; }

bool Processor::isVoiceReducer() const noexcept VANTOR_NONBLOCKING { return false; }

void Processor::inportConnected(uint32_t) noexcept VANTOR_NONBLOCKING {}

void Processor::inportDisconnected(uint32_t) noexcept VANTOR_NONBLOCKING {}

bool Processor::canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING { return false; }

void Processor::connectInport(uint32_t index, Outport* source) noexcept VANTOR_NONBLOCKING
{
    Inport* inport = getInport(index);
    if (!inport)
        return;
    if (!source) {
        if (inport->isConnected()) {
            inport->disconnect();
            inportDisconnected(index);
        }
        return;
    }
    // Also true for the same source when its own buffer changed, so inportConnected can run again
    // without a new source.
    if (inport->connect(source))
        inportConnected(index);
}

void connectPorts(Processable& source, uint32_t outport, Processable& destination,
                  uint32_t inport) noexcept VANTOR_NONBLOCKING
{
    // When getOutport gives null, a Processor destination treats this as a disconnect of that
    // inport.
    destination.connectInport(inport, source.getOutport(outport));
}

} // namespace engine
