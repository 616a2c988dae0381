/*
 * Resolves the FFT order an atom runs at and forwards window changes to its node.
 */
#include "engine/model/common_atoms/AbstractFftAtom.h"

#include "engine/model/core/devices/GenericModule.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/FftOrder.h"
#include "zorva_core/WindowFunction.h"

namespace zrv::common_atoms {

int32_t AbstractFftAtom::getFftOrder() const
{
    // An order not read yet counts as "parent".
    const ::zrv::core::FftOrder* own = AbstractFftAtomBase::getFftOrder();
    // "Parent" is recognised by comparing pointers with the shared FftOrder::parent() object, not
    // by value id.
    if (own != nullptr && own != ::zrv::core::FftOrder::parent())
        return own->getValueId();
    // Without a parent the cast gives null too, and the default order applies.
    if (const auto* module = dynamic_cast<const ::zrv::core::GenericModule*>(getParent()))
        return module->findFftOrder();
    return ::zrv::core::GenericModule::kDefaultFftOrder;
}

void AbstractFftAtom::applyWindowFunction(::zrv::core::WindowFunction* value)
{
    AbstractFftAtomBase::applyWindowFunction(value);
    // A null window is posted as id 0.
    sendMessageToNode(kWindowMessage, engine::Arguments::makeInt(value != nullptr ? value->getValueId() : 0));
}

} // namespace zrv::common_atoms
