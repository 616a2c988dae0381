// A built-in processor that a device or device chain node owns outright,
// made from its port codes. Model thread.
#pragma once

#include "engine/dsp/processors/ProcessorSupport.h"
#include "engine/graph/ProcessorDescription.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace zrv::core {

template <typename P>
std::unique_ptr<P> makeOwnedProcessor(std::initializer_list<uint32_t> inports, std::initializer_list<uint32_t> outports)
{
    auto& creator = engine::ProcessorCreatorSingleton<P>::instance();
    const engine::ProcessorDescription description = engine::describeProcessor(&creator, inports, outports);
    return std::unique_ptr<P>(static_cast<P*>(creator.create(description, engine::VoiceInfo{})));
}

} // namespace zrv::core
