// The engine class of svf_filter_atom, the multi-type resonant filter: its
// processor is SvfFilterAtomProcessor, built from the atom's current values;
// later changes travel as the node messages below. Model thread.
#pragma once

#include "zorva_common_atoms/SvfFilterAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class SvfFilterAtom : public SvfFilterAtomBase {
public:
    // Node messages, in property order.
    static constexpr int32_t kInternalOversamplingMessage = 0; // int32 factor
    static constexpr int32_t kNonlinearityMessage = 1;         // int32 svf_filter_nonlinearity value
    static constexpr int32_t kClipGainMessage = 2;             // float linear gain of clip_level
    static constexpr int32_t kResonanceModeMessage = 3;        // int32 svf_filter_resonance_mode value

    // Each stores the value when it differs, then posts its message (also
    // for an unchanged value); without a node the message is dropped. An
    // unset enumeration value posts nothing.
    void applyInternalOversampling(int32_t value) override;
    void applyNonlinearity(SvfFilterNonlinearity* value) override;
    // Posts float(10^(clip_level x 0.05)), the power in double precision.
    void applyClipLevel(double value) override;
    void applyResonanceMode(SvfFilterResonanceMode* value) override;

    // ProcessorCreatorSingleton<SvfFilterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;

    // The enumeration values as processors take them; the defaults
    // (soft_limit, Q) while unset.
    int32_t nonlinearityValue() const noexcept;
    int32_t resonanceModeValue() const noexcept;
};

} // namespace zrv::common_atoms
