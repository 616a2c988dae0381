// The engine class of per_user_engine_settings: one user's file preview
// players. Their nodes are the children of the settings' node (container 0),
// in list order. Model thread.
#pragma once

#include "zorva_core/PerUserEngineSettingsBase.h"

#include <cstdint>

namespace zrv::core {

class PerUserEngineSettings : public PerUserEngineSettingsBase {
public:
    static constexpr int32_t kPlayerContainer = 0;

    // The list insert, then, while an engine exists and the settings have a
    // node: the player's node (made when it has none) is added to the
    // settings' node at the same index.
    void insertFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index) override;
    // While an engine exists and the settings have a node, first the removal
    // of the node of the player at the index from the settings' node; then
    // the list removal.
    void removeFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index, bool deleted) override;
};

} // namespace zrv::core
