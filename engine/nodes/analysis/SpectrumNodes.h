// The trace and spectrum nodes: the scope observer's min/max ring, the
// spectrum analyser's smoothed powers and the spectrum readout of the FFT
// atom's spectra (AnalysisRecords.h).
#pragma once

#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/analysis/SpectrumAnalyserMessages.h"

#include "platform/signal/RealFft.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

// The FFT orders of the spectrum nodes.
inline constexpr int32_t kMinimumSpectrumOrder = 6;
inline constexpr int32_t kMaximumSpectrumOrder = 16;

class ScopeObserverComponent;
class SpectrumAnalyserComponent;
class SpectrumReadoutComponent;

// scope_observer_component: per point of int(sample rate / 180) samples its
// {min, max} at the record's write index, which advances modulo 1,024. A
// component with a helper node of its own, whose shouldUpdate gates it.
class ScopeObserverComponentNode final : public ComponentNode {
public:
    static constexpr double kPointsPerSecond = 180.0;

    explicit ScopeObserverComponentNode(ScopeObserverComponent& component);
    ~ScopeObserverComponentNode() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? 0u : engine::kNoPortType;
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    EngineSharedMemoryHelperNode* helperNode() const noexcept VANTOR_NONBLOCKING { return mHelper.get(); }
    int32_t samplesPerPoint() const noexcept VANTOR_NONBLOCKING { return mSamplesPerPoint; }

private:
    EmbeddedHelperNode mHelper;
    AnalysisInports mInports;
    int32_t mSamplesPerPoint = 0; // from the first block's rate
    int32_t mCount = 0;
    bool mStarted = false;
    float mMin = 0.0f;
    float mMax = 0.0f;
    int32_t mWriteIndex = 0;
};

// spectrum_readout_component: for every spectrum event of the FFT atom (a
// pointer to its N + 2 floats) the frame counter and the first N/2 powers.
class SpectrumReadoutComponentNode : public SharedMemoryAnalysisAtomNode {
public:
    explicit SpectrumReadoutComponentNode(SpectrumReadoutComponent& atom);
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    int32_t fftOrder() const noexcept VANTOR_NONBLOCKING { return mFftOrder; }
    int32_t frameCounter() const noexcept VANTOR_NONBLOCKING { return mFrameCounter; }

protected:
    SpectrumReadoutComponentNode(SpectrumReadoutComponent& atom, int32_t order);
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;

    int32_t mFftOrder;
    int32_t mFrameCounter = 0;
};

// spectrum_analyser_component: frames of N = 2^order samples, hop N -
// retained (retained = min(int(N x overlap), N - 1)), windowed, transformed
// (scaled by 1/N), powers of bins 0 ... N/2 - 1 smoothed into the record:
// v = p x (1 - overlap) + v x overlap. The window is the process window
// table's block of the window value at the order's offset; a value without
// a window of its own (1, or outside the table) analyses with the
// rectangular one, as does a process without the table.
class SpectrumAnalyserComponentNode final : public SpectrumReadoutComponentNode {
public:
    // The FFT set-up (planned here), window and buffers. Model thread.
    explicit SpectrumAnalyserComponentNode(SpectrumAnalyserComponent& atom);
    ~SpectrumAnalyserComponentNode() override;

    // 3: int window value; 4: double overlap.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    int32_t retained() const noexcept VANTOR_NONBLOCKING { return mRetained; }

private:
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void setOverlap(double overlap) noexcept VANTOR_NONBLOCKING;
    void analyse(std::byte* data) noexcept VANTOR_NONBLOCKING;

    int32_t mSize;
    double mOverlap = 0.0;
    int32_t mRetained = 0;
    const float* mWindow; // into the process table; null: rectangular
    std::unique_ptr<platform::signal::RealFft> mFft;
    std::unique_ptr<float[]> mFrame;    // N samples
    std::unique_ptr<float[]> mWindowed; // N samples
    std::unique_ptr<float[]> mSpectrum; // N + 2 floats
    std::unique_ptr<float[]> mSmoothed; // N / 2 powers, as last written
    int32_t mFill = 0;
};

} // namespace zrv::core
