#include "engine/model/core/track/MidiParameterContainer.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/model/core/MidiParameterAtom.h"

namespace zrv::core {

void MidiParameterContainer::insertParameter(::zrv::core::MidiParameterAtom* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kParameterContainer);
    MidiParameterContainerBase::insertParameter(item, index);
    edit.added(item, index);
}

void MidiParameterContainer::removeParameter(::zrv::core::MidiParameterAtom* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, kParameterContainer);
    if (index < getParameterCount())
        edit.removing(getParameter(index), index);
    MidiParameterContainerBase::removeParameter(item, index, deleted);
}

void MidiParameterContainer::removeAllParameters()
{
    ChildNodeEdit edit(*this, kParameterContainer);
    edit.clearing();
    MidiParameterContainerBase::removeAllParameters();
}

} // namespace zrv::core
