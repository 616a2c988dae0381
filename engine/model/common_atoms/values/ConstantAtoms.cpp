/*
 * Hands a newly applied constant from the atoms, on the model thread, to the processors that play
 * it. Each apply call first lets the base class store the value, then posts it to the atom's node
 * as message 0, packed in the type the atom holds: double, bool or int32. The creator an atom
 * returns ties it to the processor class that takes this message.
 */
#include "engine/model/common_atoms/values/ConstantAddAtom.h"
#include "engine/model/common_atoms/values/ConstantBooleanValueAtom.h"
#include "engine/model/common_atoms/values/ConstantIntegerValueAtom.h"
#include "engine/model/common_atoms/values/ConstantMultiplyAtom.h"
#include "engine/model/common_atoms/values/ConstantValueAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/values/ConstantAtomProcessors.h"

#include "engine/graph/Arguments.h"

namespace zrv::common_atoms {

namespace {

// The atoms here share this id with the message handlers of their processors, so both sides must
// change together.
constexpr int32_t kConstantMessage = 0;

} // namespace

void ConstantValueAtom::applyConstantValue(double value)
{
    ConstantValueAtomBase::applyConstantValue(value);
    // The value is read back after the base has stored it, so the node gets what the atom now
    // holds; posted before the base call, this would send the old constant.
    sendMessageToNode(kConstantMessage, engine::Arguments::makeDouble(getConstantValue()));
}

engine::ProcessorCreatorSingletonBase* ConstantValueAtom::getProcessorCreator() const
{
    return creatorOf<ConstantValueProcessor>();
}

void ConstantAddAtom::applyConstantValue(double value)
{
    ConstantAddAtomBase::applyConstantValue(value);
    sendMessageToNode(kConstantMessage, engine::Arguments::makeDouble(getConstantValue()));
}

engine::ProcessorCreatorSingletonBase* ConstantAddAtom::getProcessorCreator() const
{
    return creatorOf<ConstantAddProcessor>();
}

void ConstantMultiplyAtom::applyConstantValue(double value)
{
    ConstantMultiplyAtomBase::applyConstantValue(value);
    // The constant travels as a double, while the processor keeps a float.
    sendMessageToNode(kConstantMessage, engine::Arguments::makeDouble(getConstantValue()));
}

engine::ProcessorCreatorSingletonBase* ConstantMultiplyAtom::getProcessorCreator() const
{
    return creatorOf<ConstantMultiplyProcessor>();
}

void ConstantBooleanValueAtom::applyConstantValue(bool value)
{
    ConstantBooleanValueAtomBase::applyConstantValue(value);
    sendMessageToNode(kConstantMessage, engine::Arguments::makeBool(getConstantValue()));
}

engine::ProcessorCreatorSingletonBase* ConstantBooleanValueAtom::getProcessorCreator() const
{
    return creatorOf<ConstantBooleanValueAtomProcessor>();
}

void ConstantIntegerValueAtom::applyConstantValue(int32_t value)
{
    ConstantIntegerValueAtomBase::applyConstantValue(value);
    sendMessageToNode(kConstantMessage, engine::Arguments::makeInt(getConstantValue()));
}

engine::ProcessorCreatorSingletonBase* ConstantIntegerValueAtom::getProcessorCreator() const
{
    return creatorOf<ConstantIntegerValueAtomProcessor>();
}

} // namespace zrv::common_atoms
