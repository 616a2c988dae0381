/*
 * Keeps the process-wide table of plug-in standards, indexed by kind. It starts with placeholders
 * that know their name and preset extension but throw on every load; install swaps in a real
 * loader atomically, and get hands out the current entry.
 */
#include "pluginhost/core/PluginApi.h"

#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginException.h"

#include <atomic>

namespace pluginhost {

namespace {

// A standard whose adapter is not installed: its identity, and a loader that
// refuses every file.
class StandardPluginApi final : public PluginApi {
public:
    constexpr StandardPluginApi(int32_t kind, const char* name, const char* extension)
        : mKind(kind), mName(name), mExtension(extension)
    {
    }

    int32_t getKind() const override { return mKind; }
    void getName(base::core::String& name) const override { name = base::core::String(mName); }
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost&, const base::core::String& location) override
    {
        // For VST 3 the message reads "No VST 3 loader is installed to load " and then the
        // location.
        throw PluginException(base::core::String("No ") + base::core::String(mName) +
                              base::core::String(" loader is installed to load ") + location);
    }
    const char* getPresetBankExtension() const override { return mExtension; }

private:
    int32_t mKind;
    const char* mName;
    const char* mExtension;
};

StandardPluginApi gVst2(PluginApi::VST2, "VST 2.4", "fxb");
StandardPluginApi gVst3(PluginApi::VST3, "VST 3", "vstpreset");
// The position is the kind: VST2 is 0 and VST3 is 1, so the order must match those constants.
std::atomic<PluginApi*> gApis[2] = {&gVst2, &gVst3};

} // namespace

PluginApi& PluginApi::get(int32_t kind)
{
    // Must come before the lookup, since the kind is used directly as an index into two entries.
    if (kind != VST2 && kind != VST3)
        throw PluginException(base::core::String("Unknown plugin API type: ") + base::core::String::valueOf(kind));
    return *gApis[kind].load(std::memory_order_acquire);
}

PluginApi& PluginApi::install(PluginApi& api)
{
    const int32_t kind = api.getKind();
    if (kind != VST2 && kind != VST3)
        throw PluginException(base::core::String("Unknown plugin API type: ") + base::core::String::valueOf(kind));
    // Only the address is stored, so api must outlive its use through the table.
    return *gApis[kind].exchange(&api, std::memory_order_acq_rel);
}

} // namespace pluginhost
