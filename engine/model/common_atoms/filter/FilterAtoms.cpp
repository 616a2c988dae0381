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

#include "engine/model/common_atoms/filter/FilterAtomProcessors.h"
#include "engine/model/common_atoms/filter/WindowFilterProcessors.h"

#include "engine/dsp/processors/BiquadProcessors.h"
#include "engine/dsp/processors/LadderFilterProcessors.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"

namespace zrv::common_atoms {

using engine::ProcessorCreatorSingleton;
using engine::ProcessorCreatorSingletonBase;

void LowOrHighCutAtom::applyPoleCount(int32_t value)
{
    LowOrHighCutAtomBase::applyPoleCount(value);
    sendMessageToNode(kPoleCountMessage, engine::Arguments::makeInt(value));
}

ProcessorCreatorSingletonBase* AllpassFilterAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<AllpassFilterAtomProcessor>::instance();
}

ProcessorCreatorSingletonBase* NestedAllpassFilterAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<NestedAllpassFilterAtomProcessor>::instance();
}

ProcessorCreatorSingletonBase* HighCutAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<HighCutAtomProcessor>::instance();
}

ProcessorCreatorSingletonBase* LowCutAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<LowCutAtomProcessor>::instance();
}

ProcessorCreatorSingletonBase* BiquadCoefficientAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<BiquadCoefficientAtomProcessor>::instance();
}

ProcessorCreatorSingletonBase* BiquadFilterAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<engine::IIRProcessor>::instance();
}

ProcessorCreatorSingletonBase* MoogLpfAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<engine::MoogFilterProcessor>::instance();
}

ProcessorCreatorSingletonBase* MultimodeFilterAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<engine::MultimodeFilterProcessor>::instance();
}

ProcessorCreatorSingletonBase* MovingAverageFilterAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<MovingAverageFilterAtomProcessor>::instance();
}

ProcessorCreatorSingletonBase* MovingMaximumFilterAtom::getProcessorCreator() const
{
    return &ProcessorCreatorSingleton<MovingMaximumFilterAtomProcessor>::instance();
}

} // namespace zrv::common_atoms
