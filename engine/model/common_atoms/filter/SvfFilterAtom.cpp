/*
 * Carries the settings of the state-variable filter from the model to its processor. Each apply
 * method first stores the value through the base class, where the constructor of a later processor
 * finds it, then posts it for the processor already running. The two value getters give that
 * constructor plain ints, with a default in place of an unset enumeration.
 */
#include "engine/model/common_atoms/filter/SvfFilterAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/filter/SvfFilterAtomProcessor.h"

#include "engine/graph/Arguments.h"

#include "zorva_common_atoms/SvfFilterNonlinearity.h"
#include "zorva_common_atoms/SvfFilterResonanceMode.h"

namespace zrv::common_atoms {

void SvfFilterAtom::applyInternalOversampling(int32_t value)
{
    SvfFilterAtomBase::applyInternalOversampling(value);
    sendMessageToNode(kInternalOversamplingMessage, engine::Arguments::makeInt(value));
}

void SvfFilterAtom::applyNonlinearity(SvfFilterNonlinearity* value)
{
    SvfFilterAtomBase::applyNonlinearity(value);
    // With null the running processor keeps its last nonlinearity, while one built afterwards gets
    // the default from nonlinearityValue().
    if (value != nullptr)
        sendMessageToNode(kNonlinearityMessage, engine::Arguments::makeInt(value->getValueId()));
}

void SvfFilterAtom::applyClipLevel(double value)
{
    SvfFilterAtomBase::applyClipLevel(value);
    // The decibels are converted here, so the audio thread receives a ready linear gain: -6 dB
    // goes out as about 0.501, 0 dB as 1.
    sendMessageToNode(kClipGainMessage, engine::Arguments::makeFloat(svfClipGain(value)));
}

void SvfFilterAtom::applyResonanceMode(SvfFilterResonanceMode* value)
{
    SvfFilterAtomBase::applyResonanceMode(value);
    if (value != nullptr)
        sendMessageToNode(kResonanceModeMessage, engine::Arguments::makeInt(value->getValueId()));
}

engine::ProcessorCreatorSingletonBase* SvfFilterAtom::getProcessorCreator() const
{
    return creatorOf<SvfFilterAtomProcessor>();
}

int32_t SvfFilterAtom::nonlinearityValue() const noexcept
{
    const SvfFilterNonlinearity* value = getNonlinearity();
    // The default is substituted on reading and not stored, so the property itself stays unset.
    return value != nullptr ? value->getValueId() : SvfFilterNonlinearity::soft_limit()->getValueId();
}

int32_t SvfFilterAtom::resonanceModeValue() const noexcept
{
    const SvfFilterResonanceMode* value = getResonanceMode();
    return value != nullptr ? value->getValueId() : SvfFilterResonanceMode::Q()->getValueId();
}

} // namespace zrv::common_atoms
