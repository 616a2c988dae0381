// A preset-discovery fixture library. Its declarations depend on the build
// kind; its parse function reads the preset file as a script, one report a
// line ("tag x", "begin p id", ...), so that a test names each report order.
//
// Kinds: APPD_FIXTURE_FULL (id sets, file types with and without parse
// function, a location linked twice, user presets), APPD_FIXTURE_FAILING (a
// registration error halfway, then calls that must be ignored),
// APPD_FIXTURE_BAD_UTF8 (an id set vendor that is not UTF-8),
// APPD_FIXTURE_EMPTY (declares nothing). Locations lie under
// $APPD_FIXTURE_PRESETS. Script words: error, bank, container, begin PATH
// ID, type N, tag T, creator C, description D, set A|B|foreign, late (a host
// callback outside appd_init).
#include "pluginhost/host32/appd/abi/AppdAbi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const AppdHostCallbacks* gHost = nullptr;
void* gSetA = nullptr;
void* gSetB = nullptr;
int gForeign = 0;

const char INVALID_UTF8[] = "bad \xC3\x28 text";

[[maybe_unused]] std::string presetRoot()
{
    const char* root = std::getenv("APPD_FIXTURE_PRESETS");
    return root != nullptr ? root : "/nonexistent-appd-fixture-presets";
}

// Each line: a report word and its arguments; "<bad>" stands for text
// that is not UTF-8.
const char* argumentText(const std::string& word, std::string& storage)
{
    if (word == "<bad>")
        return INVALID_UTF8;
    if (word == "<null>")
        return nullptr;
    storage = word;
    return storage.c_str();
}

[[maybe_unused]] void parseScript(const char* path, const AppdReceiverCallbacks* receiver, void*)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string verb, first, second;
        words >> verb >> first >> second;
        std::string a, b;
        if (verb == "error")
            receiver->report_error(argumentText(first, a));
        else if (verb == "bank")
            receiver->mark_as_bank();
        else if (verb == "container")
            receiver->mark_as_container();
        else if (verb == "begin")
            receiver->begin_contained_preset(argumentText(first, a), argumentText(second, b));
        else if (verb == "type")
            receiver->set_device_type(std::atoi(first.c_str()));
        else if (verb == "tag")
            receiver->add_tag(argumentText(first, a));
        else if (verb == "creator")
            receiver->add_creator(argumentText(first, a));
        else if (verb == "description")
            receiver->set_description(argumentText(first, a));
        else if (verb == "set")
            receiver->set_plugin_id_set(first == "A" ? gSetA : first == "B" ? gSetB : &gForeign);
        else if (verb == "late" && gHost != nullptr)
            // A host callback outside appd_init.
            gHost->appdCreatePresetLocation("/late");
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t appd_init(const AppdHostCallbacks* host, int32_t version)
{
    std::fprintf(stderr, "appd fixture: appd_init version %d\n", version);
    gHost = host;
#if APPD_FIXTURE_FULL
    gSetA = host->appdCreatePluginIdSet("Fixture Vendor", "Fixture Synth");
    host->appdAddPluginId(gSetA, 0, "1000");
    host->appdAddPluginId(gSetA, 1, "ABCDEF");
    host->appdAddPluginId(gSetA, 0, "1000");
    host->appdSetOption(gSetA, 0);
    gSetB = host->appdCreatePluginIdSet("Fixture Vendor", "Fixture Effect");
    host->appdAddPluginId(gSetB, 7, "odd");
    void* preset = host->appdCreateFileType("fixture-preset", "Fixture preset", "fxpreset", parseScript, nullptr);
    void* bank = host->appdCreateFileType("fixture-bank", "", "fxbank", parseScript, nullptr);
    void* none = host->appdCreateFileType("fixture-none", "No parser", "fxnone", nullptr, nullptr);
    host->appdCreateFileType("fixture-unlinked", "Unlinked", "fxunlinked", parseScript, nullptr);
    const std::string factoryPath = presetRoot() + "/factory";
    const std::string userPath = presetRoot() + "/user";
    void* factory = host->appdCreatePresetLocation(factoryPath.c_str());
    host->appdLinkFileTypeToLocation(factory, preset);
    host->appdLinkFileTypeToLocation(factory, preset);
    host->appdLinkFileTypeToLocation(factory, bank);
    host->appdLinkFileTypeToLocation(factory, none);
    host->appdSetLocationPluginIdSet(factory, gSetA);
    void* user = host->appdCreatePresetLocation(userPath.c_str());
    host->appdLinkFileTypeToLocation(user, preset);
    host->appdSetLocationUserPresets(user, 1);
    host->appdSetLocationPluginIdSet(user, gSetA);
    // A handle the host never gave out: ignored.
    host->appdLinkFileTypeToLocation(&gForeign, preset);
    host->appdCreatePresetLocation("/unlinked-location");
#elif APPD_FIXTURE_FAILING
    gSetA = host->appdCreatePluginIdSet("Fixture Vendor", "Fixture Synth");
    host->appdCreateFileType("", "Nameless", "fxpreset", parseScript, nullptr);
    // After the failure: answered with null, nothing registered.
    if (host->appdCreatePresetLocation("/after-failure") != nullptr)
        std::fprintf(stderr, "appd fixture: a call after the failure was served\n");
#elif APPD_FIXTURE_BAD_UTF8
    host->appdCreatePluginIdSet(INVALID_UTF8, "Name");
#endif
    return 0;
}
