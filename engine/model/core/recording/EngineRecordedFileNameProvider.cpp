/*
 * Hands the provider's current base name and recording number to a newly made node.
 */
#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"

namespace zrv::core {

engine::EngineNodePtr EngineRecordedFileNameProvider::createNode()
{
    return std::make_unique<EngineRecordedFileNameProviderNode>(this, getBaseName(), getRecordingNumber());
}

} // namespace zrv::core
