// The engine class of per_user_engine_settings: one user's file preview
// players. Its node (PerUserEngineSettingsNode, the root's container 4,
// engine/nodes/document/PreviewNodes.h) holds the players' nodes in list
// order (container 0). Model thread.
#pragma once

#include "engine/nodes/document/PerUserEngineSettingsMessages.h"
#include "zorva_core/PerUserEngineSettingsBase.h"

#include <cstdint>

namespace ostrel::core {
class OneToManyRelationship;
} // namespace ostrel::core

namespace zrv::core {

class PerUserEngineSettings : public PerUserEngineSettingsBase {
public:
    // A PerUserEngineSettingsNode.
    engine::EngineNodePtr createNode() override;

    // The list insert, then, while an engine exists and the settings have a
    // node: the player's node (made when it has none, then given its
    // settings), attached to the document when the settings' node knows
    // it, is added to the settings' node at the same index.
    void insertFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index) override;
    // While an engine exists and the settings have a node, first the removal
    // of the node of the player at the index from the settings' node; then
    // the list removal.
    void removeFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index, bool deleted) override;
    // The same for every player, last first: the node never clears its
    // container.
    void removeAllFilePreviewPlayers() override;

    // The list the node fills its container from.
    const ostrel::core::OneToManyRelationship& filePreviewPlayersRelationship() const { return mFilePreviewPlayers; }

private:
    // Before an inserted player's node joins the container: made, given its
    // settings and attached as the insert says. Nothing while the edits do
    // not reach the node.
    void prepareItemNode(::zrv::core::FilePreviewPlayer* item);
};

} // namespace zrv::core
