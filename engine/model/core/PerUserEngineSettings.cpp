#include "engine/model/core/PerUserEngineSettings.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "zorva_core/FilePreviewPlayer.h"

namespace zrv::core {

void PerUserEngineSettings::insertFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kPlayerContainer);
    PerUserEngineSettingsBase::insertFilePreviewPlayer(item, index);
    edit.added(item, index);
}

void PerUserEngineSettings::removeFilePreviewPlayer(::zrv::core::FilePreviewPlayer* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, kPlayerContainer);
    if (index < getFilePreviewPlayerCount())
        edit.removing(getFilePreviewPlayer(index), index);
    PerUserEngineSettingsBase::removeFilePreviewPlayer(item, index, deleted);
}

} // namespace zrv::core
