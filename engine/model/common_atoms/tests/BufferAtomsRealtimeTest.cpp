// The buffer writer and reader processors on the audio thread: once built
// and connected, their blocks, activation and messages (a new ring handed
// over in a pack included) allocate, free, lock and block nothing, in every
// interpolation mode, with per-sample and nonsense delay times.
#include "engine/model/common_atoms/buffers/BufferAtomProcessors.h"
#include "engine/model/common_atoms/buffers/BufferReaderAtom.h"
#include "engine/model/common_atoms/buffers/BufferWriterAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/realtime/RealtimeKit.h"

#include "engine/dsp/SincTables.h"
#include "engine/graph/Arguments.h"

#include "zorva_common_atoms/BufferReaderAtomClass.h"
#include "zorva_common_atoms/BufferWriterAtomClass.h"
#include "zorva_common_atoms/InterpolationMode.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/ChannelCount.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;
using zrv::core::ChannelCount;

// Sets up a writer and a reader over one ring for a mono layout and two stereo ones, then drives
// them through 48 blocks of 128 samples inside a RealtimeScope. Setup that may allocate comes
// before the scope opens: the sinc table, the atoms, the processors, the mode arguments and the
// pack. Inside it, each block writes the delay times, switches the mode, refreshes the reader's
// callback and runs the writer before the reader.
TEST(BufferAtomsRealtime, BlocksMessagesAndActivationAllocateNothing)
{
    engine::createSincInterpolationTable();
    AtomBench bench(128, 48000.0);
    struct Case {
        ChannelCount* channels;
        uint32_t code;
        bool timeIsScalar;
    };
    for (const Case& c : {Case{ChannelCount::mono(), 0, true}, Case{ChannelCount::stereo(), 1, true},
                          Case{ChannelCount::stereo(), 1, false}}) {
        const SmartPtr<ca::BufferWriterAtom> writer =
            makeAtom<ca::BufferWriterAtom>(commonAtoms()->getBufferWriterAtomClass());
        writer->applyBufferLength(0.5);
        writer->applyChannelCount(c.channels);
        const SmartPtr<ca::BufferReaderAtom> reader =
            makeAtom<ca::BufferReaderAtom>(commonAtoms()->getBufferReaderAtomClass());
        reader->setBufferRaw(writer.get());
        reader->applyTimeIsScalar(c.timeIsScalar);
        const auto write = DescriptionBuilder().in(c.code).atom(writer.get()).make<ca::BufferWriterAtomProcessor>();
        const auto read =
            DescriptionBuilder().in(c.code).out(c.code).atom(reader.get()).make<ca::BufferReaderAtomProcessor>();
        ASSERT_NE(write, nullptr);
        ASSERT_NE(read, nullptr);
        AudioOutport& in = bench.audio(c.channels == ChannelCount::mono() ? 1 : 2);
        AudioOutport& time = bench.audio(c.channels == ChannelCount::mono() ? 1 : 2);
        bench.connect(*write, 0, in);
        bench.connect(*read, 0, time);
        setFrames(in, 128, [](int32_t k, uint32_t ch) { return static_cast<float>(k + ch) * 0.01f; });
        // Halved when written to the port, so 0.004 becomes 0.002 s, or 96 samples at 48 kHz. The
        // NaN, the 1e30 and the negative value have to pass through the same delay code without a
        // special path that allocates.
        const float times[] = {0.0f, 0.004f, 0.3f, std::numeric_limits<float>::quiet_NaN(), 1e30f, -1.0f};
        std::vector<ArgumentsPtr> modes;
        // Modes 0, 1 and 2 are in range and 9 is not. With 9 the reader may end up without a
        // callback, which is why its run result is discarded below while the writer's is asserted.
        for (int64_t m : {0, 1, 2, 9})
            modes.push_back(Arguments::makeInt64(m));
        // The pack is made off the audio thread, as the reader atom does.
        std::vector<SmartPtr<ca::SharedAudioBuffer>> rings{writer->bufferForVoice(0)};
        // Declared outside the scope's braces, so whatever ring the pack holds after the exchange
        // is released once the scope has closed.
        auto pack = std::make_unique<ca::SharedBufferSetArguments>(std::move(rings));
        {
            const realtime_kit::RealtimeScope scope("the buffer atoms' blocks");
            for (int block = 0; block < 48; ++block) {
                // The index moves by one per sample, channel and block, so neighbouring samples
                // get unrelated delays. In block 0, sample 4 of channel 1 takes entry 5, giving
                // -0.5 s.
                setFrames(time, 128, [&](int32_t k, uint32_t ch) { return times[(block + k + ch) % 6] * 0.5f; });
                read->handleMessage(ca::BufferReaderAtom::kForwardedInterpolationMode, modes[block % 4].get());
                read->refreshProcessCallback();
                if (block == 20)
                    write->activate();
                if (block == 30)
                    read->handleMessage(ca::BufferReaderAtom::kBufferMessage, pack.get());
                ASSERT_TRUE(bench.run(*write));
                (void)bench.run(*read);
            }
        }
    }
}

} // namespace
