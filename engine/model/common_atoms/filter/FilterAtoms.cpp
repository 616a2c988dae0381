// The engine classes of the allpass, cut, biquad, ladder and window filter
// atoms: each names its processor's function-static creator; the cut atoms
// post pole_count.
#include "engine/model/common_atoms/filter/AllpassFilterAtom.h"
#include "engine/model/common_atoms/filter/BiquadCoefficientAtom.h"
#include "engine/model/common_atoms/filter/BiquadFilterAtom.h"
#include "engine/model/common_atoms/filter/HighCutAtom.h"
#include "engine/model/common_atoms/filter/LowCutAtom.h"
#include "engine/model/common_atoms/filter/LowOrHighCutAtom.h"
#include "engine/model/common_atoms/filter/MoogLpfAtom.h"
#include "engine/model/common_atoms/filter/MovingAverageFilterAtom.h"
#include "engine/model/common_atoms/filter/MovingMaximumFilterAtom.h"
#include "engine/model/common_atoms/filter/MultimodeFilterAtom.h"
#include "engine/model/common_atoms/filter/NestedAllpassFilterAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/filter/FilterAtomProcessors.h"
#include "engine/model/common_atoms/filter/WindowFilterProcessors.h"

#include "engine/graph/Arguments.h"
#include "engine/processors/BiquadProcessors.h"
#include "engine/processors/LadderFilterProcessors.h"

namespace zrv::common_atoms {

using engine::ProcessorCreatorSingletonBase;

// The posted int is the caller's value as given, not read back from the stored property. Nothing
// here limits it: a count of 6 goes out as 6. The processor's per-section state has room for
// kMaxPoles (4) sections, so the count has to be held on its side.
void LowOrHighCutAtom::applyPoleCount(int32_t value)
{
    // The property is set before the message goes out. A message reaches just the node that exists
    // now; a processor built later takes its first pole count from the atom.
    LowOrHighCutAtomBase::applyPoleCount(value);
    sendMessageToNode(low_or_high_cut_messages::kPoleCountMessage, engine::Arguments::makeInt(value));
}

ProcessorCreatorSingletonBase* AllpassFilterAtom::getProcessorCreator() const
{
    // The creator is chosen by processor type alone and carries no atom values. The ring length
    // comes from max_delay_time, which the processor's constructor reads through its description.
    return creatorOf<AllpassFilterAtomProcessor>();
}

ProcessorCreatorSingletonBase* NestedAllpassFilterAtom::getProcessorCreator() const
{
    return creatorOf<NestedAllpassFilterAtomProcessor>();
}

ProcessorCreatorSingletonBase* HighCutAtom::getProcessorCreator() const { return creatorOf<HighCutAtomProcessor>(); }

ProcessorCreatorSingletonBase* LowCutAtom::getProcessorCreator() const { return creatorOf<LowCutAtomProcessor>(); }

ProcessorCreatorSingletonBase* BiquadCoefficientAtom::getProcessorCreator() const
{
    // A subclass of the library's coefficient processor, needed for its mapFilterType override:
    // the model's ordinals are not the calculator's codes, where peak is 4 and allpass 3.
    return creatorOf<BiquadCoefficientAtomProcessor>();
}

ProcessorCreatorSingletonBase* BiquadFilterAtom::getProcessorCreator() const
{
    return creatorOf<engine::IIRProcessor>();
}

ProcessorCreatorSingletonBase* MoogLpfAtom::getProcessorCreator() const
{
    return creatorOf<engine::MoogFilterProcessor>();
}

ProcessorCreatorSingletonBase* MultimodeFilterAtom::getProcessorCreator() const
{
    return creatorOf<engine::MultimodeFilterProcessor>();
}

ProcessorCreatorSingletonBase* MovingAverageFilterAtom::getProcessorCreator() const
{
    // No message is posted for the window length, so a running processor keeps the window it was
    // built with.
    return creatorOf<MovingAverageFilterAtomProcessor>();
}

ProcessorCreatorSingletonBase* MovingMaximumFilterAtom::getProcessorCreator() const
{
    return creatorOf<MovingMaximumFilterAtomProcessor>();
}

} // namespace zrv::common_atoms
