// The failure of a plug-in host operation (message and cause as in
// base::core::Exception).
#pragma once

#include "base/core/object/Exception.h"

namespace pluginhost {

BASE_DECLARE_EXCEPTION(PluginException, base::core::Exception);

} // namespace pluginhost
