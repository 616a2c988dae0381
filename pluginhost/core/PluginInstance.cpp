#include "pluginhost/core/PluginInstance.h"

namespace pluginhost {

void PluginInstance::idle()
{
    if (needsEditorIdle())
        editorIdle();
}

} // namespace pluginhost
