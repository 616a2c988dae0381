/*
 * Keeps the container of player nodes in step with the model's player list. Each edit opens a
 * ChildNodeEdit before the list changes. An insert changes the list, prepares the player's node
 * and then reports it; removals are reported first, while the players can still be read by index.
 */
#include "engine/model/core/PerUserEngineSettings.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/track/FilePreviewPlayer.h"
#include "engine/nodes/document/PreviewNodes.h"

#include "engine/graph/NodeManager.h"

#include "ostrel/core/objects/Relationship.h"

namespace zrv::core {

engine::EngineNodePtr PerUserEngineSettings::createNode() { return std::make_unique<PerUserEngineSettingsNode>(*this); }

void PerUserEngineSettings::prepareItemNode(::zrv::core::FilePreviewPlayer* item)
{
    if (item == nullptr || getNode() == nullptr || engine::NodeManager::forModelThread() == nullptr)
        return;
    // Noted before provideNode, which makes a missing node; afterwards a new node could not be
    // told from an old one.
    const bool made = item->getNode() == nullptr;
    engine::EngineNode* node = item->provideNode();
    if (node == nullptr)
        return;
    if (made)
        node->attachSettingsNode();
    auto* settings = dynamic_cast<PerUserEngineSettingsNode*>(getNode());
    auto* player = dynamic_cast<FilePreviewPlayerNode*>(node);
    if (settings != nullptr && player != nullptr)
        settings->attachPlayerToDocument(*player);
}

void PerUserEngineSettings::insertFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index)
{
    ChildNodeEdit edit(*this, per_user_engine_settings_messages::kPlayerContainer);
    PerUserEngineSettingsBase::insertFilePreviewPlayer(item, index);
    prepareItemNode(item);
    edit.added(item, index);
}

void PerUserEngineSettings::removeFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, per_user_engine_settings_messages::kPlayerContainer);
    // The player is found by index, not by item. An index past the end reports nothing, but the
    // base call still runs.
    if (index < getFilePreviewPlayerCount())
        edit.removing(getFilePreviewPlayer(index), index);
    PerUserEngineSettingsBase::removeFilePreviewPlayer(item, index, deleted);
}

void PerUserEngineSettings::removeAllFilePreviewPlayers()
{
    ChildNodeEdit edit(*this, per_user_engine_settings_messages::kPlayerContainer);
    // With three players the body sees 2, 1, 0, and with none it does not run. Going last first
    // keeps the remaining indices valid.
    for (uint64_t i = getFilePreviewPlayerCount(); i-- > 0;)
        edit.removing(getFilePreviewPlayer(i), i);
    PerUserEngineSettingsBase::removeAllFilePreviewPlayers();
}

} // namespace zrv::core
