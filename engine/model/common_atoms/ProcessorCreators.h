// The creator an atom's engine class names for its processor class P: the
// function-static ProcessorCreatorSingleton<P>.
#pragma once

#include "engine/graph/ProcessorDescription.h"

namespace zrv::common_atoms {

template <typename P>
engine::ProcessorCreatorSingletonBase* creatorOf()
{
    return &engine::ProcessorCreatorSingleton<P>::instance();
}

} // namespace zrv::common_atoms
