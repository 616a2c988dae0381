// The nodes of the FFT and IFFT atoms: generic atom nodes that record the
// FFT order resolved when they were made and report spectrum events
// (kSpectrumEventType) as the type of every outport (FFT) or inport (IFFT).
// Made on the model thread; read on the audio thread.
#pragma once

#include "engine/graph/AtomNode.h"

#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) FftAtomNode final : public zrv::core::AtomNode {
public:
    FftAtomNode(engine::NodeOwner* component, engine::AtomProcessorFactory* atom, int32_t order) noexcept
        : AtomNode(component, atom), mOrder(order)
    {
    }
    int32_t fftOrder() const noexcept VANTOR_NONBLOCKING { return mOrder; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

private:
    int32_t mOrder;
};

class alignas(64) IfftAtomNode final : public zrv::core::AtomNode {
public:
    IfftAtomNode(engine::NodeOwner* component, engine::AtomProcessorFactory* atom, int32_t order) noexcept
        : AtomNode(component, atom), mOrder(order)
    {
    }
    int32_t fftOrder() const noexcept VANTOR_NONBLOCKING { return mOrder; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

private:
    int32_t mOrder;
};

} // namespace zrv::common_atoms
