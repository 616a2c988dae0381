// The engine class of file_preview_player: one file preview of a user, its
// own track group played on its own transport's time (or the document's).
// Its node (FilePreviewPlayerNode, engine/nodes/document/PreviewNodes.h)
// adds the group's steps to the block only while the preview is shown.
// is_shown becomes node message 0 (one Bool) on every apply, changed or
// not. Model thread.
#pragma once

#include "zorva_core/FilePreviewPlayerBase.h"

#include <cstdint>

namespace zrv::core {

class FilePreviewPlayer : public FilePreviewPlayerBase {
public:
    static constexpr int32_t kIsShownMessage = 0; // one Bool

    // A FilePreviewPlayerNode.
    engine::EngineNodePtr createNode() override;
    void applyIsShown(bool value) override;
};

} // namespace zrv::core
