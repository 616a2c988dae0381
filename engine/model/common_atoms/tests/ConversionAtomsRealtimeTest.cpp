// The conversion and lookup-table processors on the audio thread: blocks,
// settings and table swaps allocate, free, lock and block nothing, busy
// inputs, nonsense values and far jumps included.
#include "engine/model/common_atoms/conversion/ConversionAtomProcessors.h"
#include "engine/model/common_atoms/lookup/IndexedLookupTableAtom.h"
#include "engine/model/common_atoms/lookup/LookupTable.h"
#include "engine/model/common_atoms/lookup/LookupTableProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_common_atoms/IndexedLookupTableAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;

TEST(ConversionAtomsRealtime, BlocksAndMessagesAllocateNothing)
{
    AtomBench bench(128);
    bench.time().tempo(120);
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(DescriptionBuilder().in(0).out(0).makeWith<BeattimeToTimeAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(13).out(0).makeWith<IntToAudioAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(13).out(25).makeWith<IntToBoolAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).in(1).out(0).out(1).makeWith<KeyToFrequencyProcessor>());
    processors.push_back(DescriptionBuilder().in(0).in(0).out(0).makeWith<LinearToRangedLogAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(13).out(0, 3).makeWith<IndexedLookupTableAtomProcessor>());

    AudioOutport& mono = bench.audio(1);
    AudioOutport& stereo = bench.audio(2);
    EventOutport& integers = bench.events(13);
    for (auto& p : processors)
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            if (dynamic_cast<EventInport*>(p->getInport(i)) != nullptr)
                bench.connect(*p, i, integers);
            else
                bench.connect(*p, i, i == 1 ? stereo : mono);
        }
    const float values[] = {69.0f, std::numeric_limits<float>::quiet_NaN(), -1e30f, 0.0f, 1e30f, 0.5f};
    const ArgumentsPtr smoothing = Arguments::makeBool(true);
    const ArgumentsPtr multiplier = Arguments::makeDouble(1e6);
    const ArgumentsPtr wrap = Arguments::makeInt64(IndexedLookupTableAtomProcessor::kWrap);
    // The table swaps: packs made on the model thread, one per block.
    const base::core::SmartPtr<IndexedLookupTableAtom> table =
        makeAtom<IndexedLookupTableAtom>(commonAtoms()->getIndexedLookupTableAtomClass());
    std::vector<std::unique_ptr<LookupTableArguments>> packs;
    for (int block = 0; block < 24; ++block)
        packs.push_back(std::make_unique<LookupTableArguments>(LookupTableData::fromAtom(*table)));
    for (auto& p : processors)
        (void)bench.run(*p);
    const realtime_kit::RealtimeScope scope("the conversion atoms' blocks");
    for (int block = 0; block < 24; ++block) {
        const float value = values[block % 6];
        setFrames(mono, 128, [value](int32_t k, uint32_t) { return k % 2 == 0 ? value : 0.25f; });
        setConstant(stereo, {value, 2.0f});
        bench.beginBlock();
        for (int32_t k = 0; k < 128; ++k)
            pushInt(integers, at(k), (k - 64) * (block + 1) * 1000003);
        for (auto& p : processors) {
            p->handleMessage(IntToAudioAtomProcessor::kSmoothingMessage, smoothing.get());
            p->handleMessage(IntToAudioAtomProcessor::kMultiplierMessage, multiplier.get());
            p->handleMessage(LookupTableAtomProcessor::kWrapModeMessage, wrap.get());
            p->handleMessage(LookupTableAtomProcessor::kTableMessage, packs[static_cast<size_t>(block)].get());
            (void)bench.run(*p);
        }
    }
}

} // namespace
