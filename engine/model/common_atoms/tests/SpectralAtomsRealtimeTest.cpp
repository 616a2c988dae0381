// The FFT and IFFT processors on the audio thread: once built and
// connected, their blocks and messages allocate, free, lock and block
// nothing, at the shortest hop, at the largest order and with a frame of
// another size (its report included).
#include "engine/model/common_atoms/spectral/FftAtom.h"
#include "engine/model/common_atoms/spectral/FftAtomProcessors.h"
#include "engine/model/common_atoms/spectral/IfftAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/dsp/WindowTable.h"
#include "engine/graph/Arguments.h"
#include "engine/processors/ProcessorReports.h"

#include "zorva_common_atoms/FftAtomClass.h"
#include "zorva_common_atoms/IfftAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/WindowFunction.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;
using zrv::core::FftOrder;

// Three pairs of atoms are set up in turn, each giving a forward and an inverse processor chained
// as audio input, FFT, IFFT. Everything that builds or connects runs first, then 300 blocks of 512
// frames run inside a RealtimeScope. Reports are drained after the last pair, outside any scope.
TEST(SpectralAtomsRealtime, BlocksAndMessagesAllocateNothing)
{
    engine::createWindowTable();
    AtomBench bench(512);
    struct Pair {
        FftOrder* forward;
        FftOrder* inverse;
        double overlap;
    };
    // 64 points at overlap 0.9 leave a hop of about 6 samples, so some 80 transforms fall in one
    // 512-frame block. A 65536-point window takes 128 blocks to fill, well within the 300. The
    // last pair hands 64-point frames to a 1024-point inverse.
    const Pair pairs[] = {{FftOrder::k64(), FftOrder::k64(), 0.9},
                          {FftOrder::k65536(), FftOrder::k65536(), 0.75},
                          {FftOrder::k64(), FftOrder::k1024(), 0.5}};
    for (const Pair& pair : pairs) {
        const SmartPtr<ca::FftAtom> fftAtom = makeAtom<ca::FftAtom>(commonAtoms()->getFftAtomClass());
        fftAtom->applyFftOrder(pair.forward);
        fftAtom->applyOverlap(pair.overlap);
        const SmartPtr<ca::IfftAtom> ifftAtom = makeAtom<ca::IfftAtom>(commonAtoms()->getIfftAtomClass());
        ifftAtom->applyFftOrder(pair.inverse);
        const auto fft =
            DescriptionBuilder().in(0).out(ca::kSpectrumEventType).atom(fftAtom.get()).make<ca::FftAtomProcessor>();
        const auto ifft =
            DescriptionBuilder().in(ca::kSpectrumEventType).out(0).atom(ifftAtom.get()).make<ca::IfftAtomProcessor>();
        ASSERT_NE(fft, nullptr);
        ASSERT_NE(ifft, nullptr);
        AudioOutport& in = bench.audio(1);
        bench.connect(*fft, 0, in);
        bench.connect(*ifft, 0, fft->getOutport(0));
        setFrames(in, 512, [](int32_t k, uint32_t) { return static_cast<float>(k % 17) * 0.05f; });
        // Both arguments are made before the scope opens, so that creating them is not measured.
        const ArgumentsPtr window = Arguments::makeInt(4);
        const ArgumentsPtr overlap = Arguments::makeDouble(0.9);
        {
            const realtime_kit::RealtimeScope scope("the FFT and IFFT blocks");
            for (int block = 0; block < 300; ++block) {
                // The changes arrive mid-stream, when blocks have already run. Only the forward
                // processor gets an overlap.
                if (block == 10) {
                    fft->handleMessage(ca::AbstractFftAtom::kWindowMessage, window.get());
                    ifft->handleMessage(ca::AbstractFftAtom::kWindowMessage, window.get());
                    fft->handleMessage(ca::AbstractFftAtom::kOverlapMessage, overlap.get());
                }
                // The FFT runs first, because the IFFT reads its outport in the same block.
                ASSERT_TRUE(bench.run(*fft));
                ASSERT_TRUE(bench.run(*ifft));
            }
        }
    }
    engine::drainProcessorReports();
}

} // namespace
