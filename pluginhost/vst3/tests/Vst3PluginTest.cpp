// Loading VST 3 modules and scanning their factories: the fixture modules
// (entry refused, null factory, no factory, one audio class among others,
// several classes, the first factory version alone), files that are no
// module or one for another processor, the category rule, and the Debian
// zam-plugins bundles when they are installed.
#include "pluginhost/vst3/Vst3Plugin.h"

#include "base/core/object/Exception.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginInstance.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pluginhost;
using base::core::SmartPtr;
using base::core::String;

// The tests open modules through Vst3Plugin::open and check what the scan of the factory makes of
// them. Modules that cannot be used are compared by error kind and message; usable ones are asked
// for their class ids, and an id, or an empty text where one class exists, then selects the
// metadata. The category rule is also tested directly, without a module. The last test depends on
// installed bundles and skips itself when there are none.
String fixture(const char* name) { return String(std::string(VANTOR_VST3_FIXTURE_DIR) + "/" + name + ".vst3"); }

// The failure that opening location raises: its kind and message.
struct Refusal {
    // The error kind of the PluginException, or -1 when the module opened.
    int32_t kind;
    std::string message;
};

// A location that opens unexpectedly gives a kind and text that match no expected row, so it shows
// up as an ordinary mismatch. Exceptions of other types pass through and fail the test.
Refusal refusalOf(const String& location)
{
    try {
        Vst3Plugin::open(nullptr, location);
    } catch (const PluginException& e) {
        return {e.getErrorKind(), e.getMessage().toStdString()};
    }
    return {-1, "opened"};
}

// The process id in the name keeps test processes that run at the same time apart. The caller
// removes the file.
std::string temporaryFile(const std::string& name, const std::string& bytes)
{
    const std::string path =
        std::filesystem::temp_directory_path().string() + "/vst3-" + std::to_string(::getpid()) + "-" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Checks that each way of being unusable keeps its own kind and text, so that a file of another
// processor is not mistaken for one that is simply no plug-in.
TEST(Vst3PluginTest, ModulesThatCannotBeUsedAreRefusedWithTheirReason)
{
    // An ELF header of a 32-bit x86 file, and a file that is no ELF file.
    std::string i386(20, '\0');
    // The literal is in two pieces because E is a hexadecimal digit: written as one, the escape
    // would take it in as part of the number.
    i386.replace(0, 4,
                 "\x7f"
                 "ELF");
    i386[4] = 1;  // 32-bit
    i386[5] = 1;  // little-endian
    // The machine field is the two bytes at offset 18, low byte first. The 20 bytes of this file
    // end exactly with it, so nothing beyond the machine can be read.
    i386[18] = 3; // EM_386
    const std::string otherMachine = temporaryFile("i386.so", i386);
    const std::string text = temporaryFile("text.so", "not a module");
    const std::string missing = "/nonexistent/Missing.vst3";
    struct Row {
        const char* name;
        String location;
        Refusal refusal;
    };
    // A refusing entry function and an absent factory function both mean "not a plug-in", while a
    // factory function that returns null is an error of a plug-in. When the machine type cannot be
    // read, the text file and the absent bundle give the same message, each with its own path.
    const std::vector<Row> rows = {
        {"an entry function that answers false",
         fixture("FixtureRefusing"),
         {PluginException::KIND_NOT_A_PLUGIN, "Not a plug-in file"}},
        {"no factory function",
         fixture("FixtureNoFactory"),
         {PluginException::KIND_NOT_A_PLUGIN, "Not a plug-in file"}},
        {"a null factory",
         fixture("FixtureNullFactory"),
         {PluginException::KIND_PLUGIN, "VST 3 entry function returned a null factory"}},
        {"a module of another processor",
         String(otherMachine),
         {PluginException::KIND_WRONG_ARCHITECTURE, "Wrong architecture"}},
        {"a file that is no module",
         String(text),
         {PluginException::KIND_PLUGIN, "getImageFileMachineForBinary for VST3 plug-in " + text + " failed."}},
        {"a bundle that does not exist",
         String(missing),
         {PluginException::KIND_PLUGIN, "getImageFileMachineForBinary for VST3 plug-in " + missing + " failed."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Refusal refusal = refusalOf(row.location);
        EXPECT_EQ(refusal.kind, row.refusal.kind);
        EXPECT_EQ(refusal.message, row.refusal.message);
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so a mismatch there does
    // not skip this removal.
    std::remove(otherMachine.c_str());
    std::remove(text.c_str());
}

// A module without an entry function loads; of its three classes only the
// audio class is listed, by an id text that keeps its leading zeros, and an
// empty id picks it.
TEST(Vst3PluginTest, OneAudioClassAmongOthersIsListedAndPickedByAnEmptyId)
{
    const SmartPtr<Vst3Plugin> plugin = Vst3Plugin::open(nullptr, fixture("FixturePlain"));
    std::vector<String> ids;
    // The result tells whether the module holds several classes: false here for one, true for the
    // two classes of FixtureSeveral.
    EXPECT_FALSE(plugin->listPluginIds(ids));
    ASSERT_EQ(ids.size(), 1u);
    // Sixteen id bytes as 32 hexadecimal digits; dropping the zeros in front would make the text
    // too short to be accepted again.
    EXPECT_EQ(ids[0].toStdString(), "00000001000200030004000500060007");
    EXPECT_NE(plugin->getModuleHandle(), nullptr);
    EXPECT_NE(plugin->getFactory2(), nullptr);
    EXPECT_NE(plugin->getFactory3(), nullptr);
    EXPECT_EQ(plugin->resolveClassId(String()), ids[0]);

    const SmartPtr<PluginMetadata> metadata = plugin->createMetadata(String());
    EXPECT_EQ(metadata->getVendor().toStdString(), "Fixture Works");
    EXPECT_EQ(metadata->getName().toStdString(), "Plain Delay");
    EXPECT_EQ(metadata->getId(), ids[0]);
    EXPECT_EQ(metadata->getVersion().toStdString(), "1.2.3");
    // Built from the part after the first separator of the sub-categories, as the table of the
    // category test shows.
    EXPECT_EQ(metadata->getCategory().toStdString(), "Delay / Reverb");
    EXPECT_EQ(metadata->getTypes(), std::vector<int32_t>{PLUGIN_TYPE_EFFECT});
    EXPECT_EQ(metadata->getApi(), &Vst3PluginApi::instance());

    // A class that the scan did not take has all-zero records.
    const String controller("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(plugin->getClassInfo(controller).name[0], 0);
    EXPECT_EQ(plugin->getClassInfo2(controller).subCategories[0], 0);
    // Two unknown ids get the same object: one shared record, not a copy for each question.
    EXPECT_EQ(&plugin->getClassInfo(controller), &plugin->getClassInfo(String("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB")));
    const SmartPtr<PluginMetadata> none = plugin->createMetadata(controller);
    EXPECT_TRUE(none->getName().isEmpty());
    // Without sub-categories to look at, the type falls back to effect.
    EXPECT_EQ(none->getTypes(), std::vector<int32_t>{PLUGIN_TYPE_EFFECT});
}

// A relative location is the same module: the loader is given its absolute
// path and searches none of its own folders.
TEST(Vst3PluginTest, ARelativeLocationLoadsTheSameModule)
{
    // Computed against the current directory, which therefore must not change before the module is
    // opened.
    const std::filesystem::path relative =
        std::filesystem::relative(fixture("FixturePlain").toStdString(), std::filesystem::current_path());
    ASSERT_FALSE(relative.is_absolute());
    const SmartPtr<Vst3Plugin> byRelative = Vst3Plugin::open(nullptr, String(relative.string()));
    const SmartPtr<Vst3Plugin> byAbsolute = Vst3Plugin::open(nullptr, fixture("FixturePlain"));
    // The dynamic loader gives one handle to a file that is opened again while still loaded, so
    // equal handles prove that both paths led to the same module.
    EXPECT_EQ(byRelative->getModuleHandle(), byAbsolute->getModuleHandle());
    EXPECT_EQ(byRelative->getClassIds(), byAbsolute->getClassIds());
}

// With two classes an empty id is ambiguous and has to be refused, as are ids of the wrong length
// or with other characters than hexadecimal digits.
TEST(Vst3PluginTest, SeveralClassesNeedAWellFormedId)
{
    const SmartPtr<Vst3Plugin> plugin = Vst3Plugin::open(nullptr, fixture("FixtureSeveral"));
    std::vector<String> ids;
    EXPECT_TRUE(plugin->listPluginIds(ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].toStdString(), "0000000A00000000000000000000000B");
    EXPECT_EQ(ids[1].toStdString(), "123456789ABCDEF00FEDCBA987654321");

    // The entry function was given the module's handle.
    auto entryHandle = reinterpret_cast<void* (*)()>(::dlsym(plugin->getModuleHandle(), "fixtureEntryHandle"));
    // The symbol lookup gives null when the module does not export the function; calling it then
    // would crash, hence the ASSERT.
    ASSERT_NE(entryHandle, nullptr);
    EXPECT_EQ(entryHandle(), plugin->getModuleHandle());

    struct Row {
        const char* name;
        String id;
        std::string refusal;
    };
    // The first malformed id has 8 digits in place of 32. The second has the right length, and
    // only its last character, G, is wrong, so the length check alone would let it pass.
    const std::vector<Row> rows = {
        {"an empty id", String(), "A plug-in id is required for a module with several classes"},
        {"too short", String("0000000A"), "Malformed VST 3 plug-in id: 0000000A"},
        {"not hexadecimal", String("0000000A00000000000000000000000G"),
         "Malformed VST 3 plug-in id: 0000000A00000000000000000000000G"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Metadata and instance creation must both refuse, with the same text. Wrapping them as
        // functions without a result lets one loop run both.
        for (const auto& call : std::vector<std::function<void()>>{[&] { plugin->createMetadata(row.id); },
                                                                   [&] { plugin->createInstance(1, row.id); }}) {
            try {
                call();
                // Only reached when the id was taken. The failure is recorded without an
                // exception, so the handler does not hide it.
                ADD_FAILURE() << "accepted";
            } catch (const PluginException& e) {
                EXPECT_EQ(e.getMessage().toStdString(), row.refusal);
            }
        }
    }
    // Lower-case digits are accepted, but the metadata reports the id in the upper-case form that
    // the listing uses.
    const SmartPtr<PluginMetadata> synth = plugin->createMetadata(String("0000000a00000000000000000000000b"));
    EXPECT_EQ(synth->getId(), ids[0]);
    EXPECT_EQ(synth->getName().toStdString(), "Several Synth");
    EXPECT_EQ(synth->getCategory().toStdString(), "Synth");
    EXPECT_EQ(synth->getVersion().toStdString(), "2.0");
    EXPECT_EQ(synth->getTypes(), std::vector<int32_t>{PLUGIN_TYPE_INSTRUMENT});
}

// The first version of the factory interface describes a class without version and sub-categories.
// Both texts must come out empty, and the type then takes its default, effect.
TEST(Vst3PluginTest, AFactoryOfTheFirstVersionAloneGivesNoVersionOrCategory)
{
    const SmartPtr<Vst3Plugin> plugin = Vst3Plugin::open(nullptr, fixture("FixtureFirstFactory"));
    EXPECT_EQ(plugin->getFactory2(), nullptr);
    EXPECT_EQ(plugin->getFactory3(), nullptr);
    const SmartPtr<PluginMetadata> metadata = plugin->createMetadata(String());
    EXPECT_EQ(metadata->getName().toStdString(), "First Only");
    EXPECT_TRUE(metadata->getVersion().isEmpty());
    EXPECT_TRUE(metadata->getCategory().isEmpty());
    EXPECT_EQ(metadata->getTypes(), std::vector<int32_t>{PLUGIN_TYPE_EFFECT});
}

TEST(Vst3PluginTest, TheSubCategoriesGiveTheCategoryAndTheType)
{
    struct Row {
        const char* subCategories;
        const char* category;
        int32_t type;
    };
    // The text before the first separator is dropped and the rest joined with " / ", so
    // "Fx|Delay|Reverb" gives "Delay / Reverb". Where nothing follows, as in "Fx" or "Fx|", the
    // whole text is kept, separator included. The instrument type is recognised in upper case as
    // well; an empty text counts as an effect.
    const std::vector<Row> rows = {
        {"Fx|Delay|Reverb", "Delay / Reverb", PLUGIN_TYPE_EFFECT},
        {"Instrument|Synth", "Synth", PLUGIN_TYPE_INSTRUMENT},
        {"Fx", "Fx", PLUGIN_TYPE_EFFECT},
        {"", "", PLUGIN_TYPE_EFFECT},
        {"INSTRUMENT", "INSTRUMENT", PLUGIN_TYPE_INSTRUMENT},
        {"Fx|", "Fx|", PLUGIN_TYPE_EFFECT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subCategories);
        String category;
        std::vector<int32_t> types;
        // Fills its last two arguments. They are declared anew for each row, so no result can
        // carry over from the row before.
        vst3CategoryOf(String(row.subCategories), category, types);
        EXPECT_EQ(category.toStdString(), row.category);
        EXPECT_EQ(types, std::vector<int32_t>{row.type});
    }
}

// The Debian zam-plugins bundles (scripts/deps.sh installs them).
TEST(Vst3PluginTest, TheZamBundlesListTheirClassesWithMetadata)
{
    const std::filesystem::path folder("/usr/lib/vst3");
    std::vector<std::string> bundles;
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // A search from the back that may start only at position 0 is a test for the beginning
            // of the name.
            if (name.rfind("Za", 0) == 0 && entry.path().extension() == ".vst3")
                bundles.push_back(entry.path().string());
        }
    }
    if (bundles.empty())
        GTEST_SKIP() << "zam-plugins is not installed";
    int classes = 0;
    for (const std::string& bundle : bundles) {
        SCOPED_TRACE(bundle);
        const SmartPtr<Vst3Plugin> plugin = Vst3Plugin::open(nullptr, String(bundle));
        std::vector<String> ids;
        plugin->listPluginIds(ids);
        for (const String& id : ids) {
            ++classes;
            EXPECT_EQ(id.length(), 32);
            const SmartPtr<PluginMetadata> metadata = plugin->createMetadata(id);
            EXPECT_EQ(metadata->getId(), id);
            EXPECT_FALSE(metadata->getVendor().isEmpty());
            EXPECT_FALSE(metadata->getName().isEmpty());
            EXPECT_FALSE(metadata->getVersion().isEmpty());
            EXPECT_EQ(metadata->getTypes(), std::vector<int32_t>{PLUGIN_TYPE_EFFECT});
            // The joined form appears only when at least two parts follow the first one, so each
            // of these bundles must name two or more.
            EXPECT_NE(metadata->getCategory().toStdString().find(" / "), std::string::npos)
                << metadata->getCategory().toStdString();
            // An empty id is refused for a module with several classes, so this line also requires
            // that each bundle holds exactly one.
            const SmartPtr<PluginMetadata> again = plugin->createMetadata(String());
            EXPECT_EQ(again->getName(), metadata->getName());
        }
    }
    // A total over all matching bundles. It is tied to the installed set: a folder with more or
    // fewer matching classes fails here.
    EXPECT_EQ(classes, 17);
}

} // namespace
