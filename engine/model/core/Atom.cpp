#include "engine/model/core/Atom.h"

namespace zrv::core {

void Atom::applyChannelCount(::zrv::core::ChannelCount* value)
{
    AtomBase::applyChannelCount(value);
    processorSettingsChanged();
}

void Atom::applyOversampling(::zrv::core::Oversampling* value)
{
    AtomBase::applyOversampling(value);
    processorSettingsChanged();
}

void Atom::processorSettingsChanged() {}

} // namespace zrv::core
