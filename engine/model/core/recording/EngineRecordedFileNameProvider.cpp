#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"

namespace zrv::core {

engine::EngineNode* EngineRecordedFileNameProvider::createNode()
{
    return new EngineRecordedFileNameProviderNode(this, getBaseName(), getRecordingNumber());
}

} // namespace zrv::core
