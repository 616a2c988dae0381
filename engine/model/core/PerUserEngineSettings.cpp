#include "engine/model/core/PerUserEngineSettings.h"

#include "engine/graph/NodeManager.h"

#include "zorva_core/FilePreviewPlayer.h"

namespace zrv::core {

namespace {

// The manager to queue the players' node edits with, when both an engine
// and the settings' node exist.
engine::NodeManager* managerFor(const engine::NodeOwner& settings)
{
    return settings.getNode() ? engine::NodeManager::forModelThread() : nullptr;
}

} // namespace

void PerUserEngineSettings::insertFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index)
{
    PerUserEngineSettingsBase::insertFilePreviewPlayer(item, index);
    engine::NodeManager* manager = managerFor(*this);
    if (!manager || !item)
        return;
    engine::EngineNode* node = item->provideNode();
    if (!node)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    manager->addChild(getNode(), kPlayerContainer, node, static_cast<int64_t>(index));
}

void PerUserEngineSettings::removeFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index, bool deleted)
{
    engine::NodeManager* manager = index < getFilePreviewPlayerCount() ? managerFor(*this) : nullptr;
    if (!manager) {
        PerUserEngineSettingsBase::removeFilePreviewPlayer(item, index, deleted);
        return;
    }
    const engine::NodeManager::Transaction transaction(*manager);
    if (engine::EngineNode* node = getFilePreviewPlayer(index)->getNode())
        manager->removeChild(getNode(), kPlayerContainer, node, static_cast<int64_t>(index));
    PerUserEngineSettingsBase::removeFilePreviewPlayer(item, index, deleted);
}

} // namespace zrv::core
