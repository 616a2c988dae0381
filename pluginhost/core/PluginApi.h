// A plug-in standard and its loader, one process-wide object per standard in
// a two-entry table: kind 0 VST 2, kind 1 VST 3. The kind is the API byte of
// the instance-creation request. Until the format adapters install their
// loaders (install), the table holds the standards' identities with a loader
// that refuses.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace pluginhost {

class Plugin;
class PluginHost;

class PluginApi {
public:
    static constexpr int32_t VST2 = 0;
    static constexpr int32_t VST3 = 1;

    virtual ~PluginApi() = default;
    PluginApi() = default;
    PluginApi(const PluginApi&) = delete;
    PluginApi& operator=(const PluginApi&) = delete;

    virtual int32_t getKind() const = 0;
    virtual void getName(base::core::String& name) const = 0;
    // Main thread. Loads the plug-in file at location; throws when it cannot.
    virtual base::core::SmartPtr<Plugin> loadPlugin(PluginHost& host, const base::core::String& location) = 0;
    virtual const char* getPresetBankExtension() const = 0;

    // The API of a kind; throws PluginException "Unknown plugin API type: N"
    // for a kind other than 0 and 1. Any thread.
    static PluginApi& get(int32_t kind);
    // Makes api the table's entry for its kind and answers the entry it
    // replaces. The table does not own the entries. Before any host loads.
    static PluginApi& install(PluginApi& api);
};

} // namespace pluginhost
