// The engine class of spectrum_analyser_component: window_function (message
// 3, the window value) and overlap (message 4) reach the node on every
// apply. Model thread.
#pragma once

#include "engine/nodes/analysis/SpectrumAnalyserMessages.h"
#include "zorva_core/SpectrumAnalyserComponentBase.h"

#include <cstdint>

namespace zrv::core {

class SpectrumAnalyserComponent : public SpectrumAnalyserComponentBase {
public:
    void applyWindowFunction(WindowFunction* value) override;
    void applyOverlap(double value) override;

    // The FFT order: fft_order, or for "parent" the enclosing generic
    // module's; held to 6-16.
    int32_t findFftOrder() const;
    // The window value (Rectangular while unset).
    int32_t windowValue() const;
};

} // namespace zrv::core
