// The nodes of the FFT and IFFT atoms: generic atom nodes that record the
// FFT order resolved when they were made and report spectrum events
// (kSpectrumEventType) as the type of every outport (FFT) or inport (IFFT).
// Made on the model thread; read on the audio thread.
#pragma once

#include "engine/model/common_atoms/spectral/SpectrumFrames.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/Ports.h"

#include <cstdint>

namespace zrv::common_atoms {

// SpectrumOutports: the outports carry spectra (FFT), else the inports.
template <bool SpectrumOutports>
class alignas(64) SpectralAtomNode final : public zrv::core::AtomNode {
public:
    SpectralAtomNode(engine::NodeOwner* component, engine::AtomProcessorFactory* atom, int32_t order) noexcept
        : AtomNode(component, atom), mOrder(order)
    {
    }
    int32_t fftOrder() const noexcept VANTOR_NONBLOCKING { return mOrder; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override
    {
        if constexpr (SpectrumOutports)
            return AtomNode::getNodeInportType(index);
        return index < getNodeInportCount() ? kSpectrumEventType : engine::kNoPortType;
    }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override
    {
        if constexpr (!SpectrumOutports)
            return AtomNode::getNodeOutportType(index);
        return index < getNodeOutportCount() ? kSpectrumEventType : engine::kNoPortType;
    }

private:
    int32_t mOrder;
};

using FftAtomNode = SpectralAtomNode<true>;
using IfftAtomNode = SpectralAtomNode<false>;

} // namespace zrv::common_atoms
