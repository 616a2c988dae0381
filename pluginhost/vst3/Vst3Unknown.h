// queryInterface of the host's own objects that offer FUnknown and one
// interface.
#pragma once

#include "pluginhost/vst3/abi/Vst3Base.h"

namespace pluginhost {

template <typename Interface>
vst3::tresult answerQueryInterface(Interface* self, const vst3::TUID interfaceId, void** object)
{
    if (object == nullptr)
        return vst3::kInvalidArgument;
    if (vst3::FUnknown::iid == interfaceId || Interface::iid == interfaceId) {
        self->addRef();
        *object = self;
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

} // namespace pluginhost
