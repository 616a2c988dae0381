// Remote-control pages a plug-in publishes: named pages whose slots 0..8
// each map to one of its parameters.
//
// Wire form: int32 page count; per page its name, int32 tag count and the
// tags (Strings), int32 control count; per control int32 slot, parameter id
// and list position, then its name. Read as written, without resolution.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace base::core {
class AbstractInputStream;
class OutputStream;
} // namespace base::core

namespace pluginhost {

class PluginInstance;

class RemoteControl final : public base::core::Object {
public:
    static constexpr int32_t SLOTS = 9;

    RemoteControl(int32_t slot, int32_t parameterId, const base::core::String& name = base::core::String())
        : mSlot(slot), mParameterId(parameterId), mName(name)
    {
    }
    explicit RemoteControl(base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const;

    int32_t mSlot;
    int32_t mParameterId;
    // -1 until resolved.
    int32_t mParameterPosition = -1;
    base::core::String mName;
};

class RemoteControlsPage final : public base::core::Object {
public:
    explicit RemoteControlsPage(const base::core::String& name) : mName(name) {}
    // At most wire::MAXIMUM_REMOTE_CONTROLS controls.
    explicit RemoteControlsPage(base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const;

    base::core::String mName;
    std::vector<base::core::String> mTags;
    std::vector<base::core::SmartPtr<RemoteControl>> mControls;
};

class RemoteControls final : public base::core::Object {
public:
    RemoteControls() = default;
    // int32 count (at most wire::MAXIMUM_REMOTE_CONTROL_PAGES), then the
    // pages.
    explicit RemoteControls(base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const;

    // Host main thread. Each control takes the list position of its
    // parameter; a control whose parameter the instance lacks, or whose slot
    // (as unsigned) is 9 or more, is removed; a page left without controls
    // is removed.
    void resolveParameters(const PluginInstance& instance);

    std::vector<base::core::SmartPtr<RemoteControlsPage>> mPages;
};

} // namespace pluginhost
