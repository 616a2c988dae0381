// libFuzzer target of the plug-in host protocol's readers: the first byte
// picks the record (a notification batch, an instance state, an IO state, a
// context menu, remote-control pages or one notification), the rest is its
// little-endian body. Bad data must raise an exception of the base library's
// family; whatever reads writes back to bytes that read and write again to
// the same bytes.
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/RemoteControls.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Reads one record and writes it; throws as the reader does.
using Reread = std::function<void(base::core::AbstractInputStream&, base::core::OutputStream&)>;

template <typename T>
Reread rereadAs()
{
    return [](base::core::AbstractInputStream& in, base::core::OutputStream& out) { T(in).write(out); };
}

const std::vector<Reread>& readers()
{
    static const std::vector<Reread> all = {
        rereadAs<pluginhost::PluginNotifications>(),
        rereadAs<pluginhost::PluginInstanceState>(),
        rereadAs<pluginhost::PluginIOState>(),
        rereadAs<pluginhost::ContextMenuInfo>(),
        rereadAs<pluginhost::RemoteControls>(),
        [](base::core::AbstractInputStream& in, base::core::OutputStream& out) {
            pluginhost::readPluginNotification(in)->write(out);
        },
    };
    return all;
}

Bytes reread(const Reread& read, const Bytes& bytes)
{
    base::core::VectorInputStream in(bytes, nullptr, base::core::LITTLE_ENDIAN_MODE);
    base::core::VectorOutputStream out(0, base::core::LITTLE_ENDIAN_MODE);
    read(in, out);
    return out.takeBytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Reread& read = readers()[data[0] % readers().size()];
    const Bytes body(data + 1, data + size);
    Bytes first;
    try {
        first = reread(read, body);
    } catch (const base::core::Exception&) {
        return 0;
    }
    // Written by our own writer: it must read back, and write the same again.
    if (reread(read, first) != first)
        std::abort();
    return 0;
}
