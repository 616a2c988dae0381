// Loading and scanning VST 2 libraries with the fixture plug-ins: the
// machine check before dlopen, the two entry names, the failures' kinds and
// texts, shell listings with their decimal ids, the metadata with the
// hexadecimal id in its byte form, and the pending effect of a listing.

#include "Vst2TestSupport.h"

#include "base/core/io/Streams.h"
#include "pluginhost/core/PluginException.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace pluginhost;
using pluginhost::vst2::Vst2Plugin;
using pluginhost::vst2::Vst2PluginInstance;
using vst2_test::Vst2Host;

using Vst2Scan = Vst2Host;

// A metadata record's byte form, read back field by field.
struct ReadMetadata {
    // The numbers start at -1 and scales at true, values the tests do not expect, so a field that
    // was never read back cannot pass by accident.
    std::string vendor, name, id, version, category;
    std::vector<int32_t> types;
    int32_t inputs = -1, outputs = -1;
    bool scales = true;
};

// The byte form carries no field names, so the reads below must follow the order in which
// PluginMetadata::write lays the fields down: five strings, the count with its types, the two
// channel numbers, the flag. A field added to the writer has to be added here at the same place.
ReadMetadata readBack(const PluginMetadata& metadata)
{
    base::core::VectorOutputStream out;
    metadata.write(out);
    const std::vector<uint8_t> bytes = out.bytes();
    base::core::VectorInputStream in(bytes);
    ReadMetadata read;
    read.vendor = in.readString().toStdString();
    read.name = in.readString().toStdString();
    read.id = in.readString().toStdString();
    read.version = in.readString().toStdString();
    read.category = in.readString().toStdString();
    const int32_t count = in.readInt32();
    // These checks are not fatal, so the loop repeats the limit of 4: a misread count of a million
    // fails the test but does not start a million reads.
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 4);
    for (int32_t i = 0; i < count && i < 4; ++i)
        read.types.push_back(in.readInt32());
    read.inputs = in.readInt32();
    read.outputs = in.readInt32();
    read.scales = in.readBool();
    EXPECT_EQ(in.read(nullptr, 0), 0u);
    return read;
}

TEST_F(Vst2Scan, AShellListsItsIdsInDecimalClosesItsListingEffectAndHandsAnIdToTheEntry)
{
    // The probe lives inside the loaded library. It is cleared before the calls under test, so
    // each count below starts from zero.
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_SHELL);
    Plugin& plugin = load(VST2_FIXTURE_SHELL);
    std::vector<String> ids;
    // The result tells a shell (true) from a library with a single plug-in (false, as in the test
    // of the main-only fixture); the ids are filled in either way.
    EXPECT_TRUE(plugin.listPluginIds(ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], "1000");
    EXPECT_EQ(ids[1], "2000");
    // While listing, the entry saw id 0, which stands for the shell itself and not for one of its
    // parts.
    EXPECT_EQ(probe.entryShellId, 0);
    EXPECT_EQ(probe.closeCalls, 1);

    SmartPtr<PluginInstance> instance = plugin.createInstance(5, String("2000"));
    EXPECT_EQ(probe.entryShellId, 2000);
    String name, id;
    instance->getName(name);
    instance->getId(id);
    EXPECT_EQ(name, "Shell Part 2000");
    // Ids go in as decimal text and come out in hexadecimal: 2000 is 7 * 256 + 13 * 16, so "2000"
    // comes back as "7d0". Feeding the result of getId into createInstance would therefore name
    // another part or fail to parse.
    EXPECT_EQ(id, "7d0");
    EXPECT_FALSE(static_cast<Vst2PluginInstance&>(*instance).isShell());

    const SmartPtr<PluginMetadata> metadata = plugin.createMetadata(String("1000"));
    EXPECT_EQ(probe.entryShellId, 1000);
    EXPECT_EQ(metadata->getId(), "3e8");
    EXPECT_EQ(metadata->getName(), "Shell Part 1000");

    // A listing asks for the library again, whatever the last set-up set.
    ids.clear();
    EXPECT_TRUE(plugin.listPluginIds(ids));
    // The probe still held 1000 from createMetadata, so a 0 here shows that the listing set the id
    // anew.
    EXPECT_EQ(probe.entryShellId, 0);
}

TEST_F(Vst2Scan, AShellIdTheLibraryDoesNotKnowAndAMalformedIdFail)
{
    Plugin& plugin = load(VST2_FIXTURE_SHELL);
    // "3000" is a proper number that the fixture does not list, so the entry itself answers with
    // null. "12ab" below fails earlier in kind, as a number format error and not as a
    // PluginException.
    try {
        plugin.createInstance(1, String("3000"));
        // Reached only if the call returns. Without it, a createInstance that wrongly succeeds
        // would pass unnoticed.
        ADD_FAILURE();
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getMessage(), "createAEffectInstance returned NULL.");
    }
    EXPECT_THROW(plugin.createInstance(1, String("12ab")), base::core::NumberFormatException);
}

TEST_F(Vst2Scan, AnEmptyShellFailsAndIsClosed)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EMPTY_SHELL);
    std::vector<String> ids;
    try {
        load(VST2_FIXTURE_EMPTY_SHELL).listPluginIds(ids);
        ADD_FAILURE();
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getMessage(), "Shell plug-in is empty");
        EXPECT_EQ(e.getErrorKind(), PluginException::KIND_PLUGIN);
    }
    // The failure must leave the caller's list untouched and still close the effect that was
    // opened for the listing, although the exception leaves by another path than a normal return.
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(probe.closeCalls, 1);
}

TEST_F(Vst2Scan, APlainLibraryExportingOnlyMainListsOneIdAndKeepsItsEffectForTheNextInstance)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_MAIN_ONLY);
    Plugin& plugin = load(VST2_FIXTURE_MAIN_ONLY);
    // Proves that the fixture really lacks the first entry name, so the successful load above must
    // have come through the other one.
    EXPECT_EQ(dlsym(plugin.getModuleHandle(), "VSTPluginMain"), nullptr);
    std::vector<String> ids;
    EXPECT_FALSE(plugin.listPluginIds(ids));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], "1000");
    EXPECT_EQ(probe.entryCalls, 1);

    const SmartPtr<PluginMetadata> metadata = plugin.createMetadata(ids[0]);
    // Still one entry call: the metadata was read from the effect that the listing had left open.
    // Reading it also closed that effect, hence the one close call.
    EXPECT_EQ(probe.entryCalls, 1);
    EXPECT_EQ(probe.closeCalls, 1);
    const ReadMetadata read = readBack(*metadata);
    EXPECT_EQ(read.id, "3e8");
    // No name of its own: the file name before its last full stop.
    EXPECT_EQ(read.name, "vst2-fixture-main_only");
    EXPECT_EQ(read.vendor, "Vantor Fixtures");
    EXPECT_EQ(read.version, "1234");
    EXPECT_EQ(read.category, "Effect");
    EXPECT_EQ(read.types, std::vector<int32_t>{PLUGIN_TYPE_EFFECT});
    EXPECT_EQ(read.inputs, 2);
    EXPECT_EQ(read.outputs, 2);
    EXPECT_FALSE(read.scales);

    // The pending effect was used up: the next instance asks the entry.
    plugin.createInstance(2, String());
    EXPECT_EQ(probe.entryCalls, 2);
}

TEST_F(Vst2Scan, FilesThatAreNoPlugInFailWithTheirKindAndText)
{
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // folder.
    const std::string dir = ::testing::TempDir() + "vst2-scan-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string text = dir + "/notes.so";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(text) << "not a library";
    // An ELF header of x86-64 that dlopen cannot map.
    const std::string cut = dir + "/cut.so";
    {
        std::ifstream whole(VST2_FIXTURE_MAIN_ONLY, std::ios::binary);
        // 64 bytes are exactly the header of a 64-bit ELF file. The machine field can be read and
        // matches, but everything the header points to is gone, so the failure comes from dlopen
        // and not from the machine check.
        std::string head(64, '\0');
        whole.read(head.data(), 64);
        std::ofstream(cut, std::ios::binary).write(head.data(), 64);
    }

    struct Case {
        std::string path;
        int32_t kind;
        std::string message;
    };
    const std::string missing = dir + "/missing.so";
    const Case cases[] = {
        {VST2_FIXTURE_NO_ENTRY, PluginException::KIND_NOT_A_PLUGIN, "Not a plug-in file"},
        {VST2_FIXTURE_PLAIN32, PluginException::KIND_WRONG_ARCHITECTURE, "Wrong architecture"},
        {missing, PluginException::KIND_PLUGIN, "getImageFileMachineForBinary for VST plug-in " + missing + " failed."},
        {text, PluginException::KIND_PLUGIN, "getImageFileMachineForBinary for VST plug-in " + text + " failed."},
        {VST2_FIXTURE_NEEDS_VANISHED, PluginException::KIND_PLUGIN,
         std::string("VST plug-in ") + VST2_FIXTURE_NEEDS_VANISHED +
             " could not be loaded because a library it depends on is missing.\n\nCheck that the plug-in is "
             "properly installed."},
    };
    // Kind and text are compared in full, and the path is added to the output because all cases
    // share these lines.
    for (const Case& c : cases) {
        try {
            load(c.path.c_str());
            ADD_FAILURE() << c.path;
        } catch (const PluginException& e) {
            EXPECT_EQ(e.getErrorKind(), c.kind) << c.path;
            EXPECT_EQ(e.getMessage().toStdString(), c.message);
        }
    }
    // The 32-bit file was refused before dlopen.
    EXPECT_EQ(dlopen(VST2_FIXTURE_PLAIN32, RTLD_NOW | RTLD_NOLOAD), nullptr);

    try {
        load(cut.c_str());
        ADD_FAILURE();
    } catch (const PluginException& e) {
        const std::string message = e.getMessage().toStdString();
        // Only the part up to the error code is fixed. The loader's own explanation follows it and
        // differs between systems, so the test asks just that some text is there.
        const std::string start = "LoadLibrary for VST plug-in " + cut + " return NULL. Error code: 0. ";
        EXPECT_EQ(message.substr(0, start.size()), start);
        EXPECT_GT(message.size(), start.size());
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Vst2Scan, AnInstanceIsSetUpWithItsCapabilitiesAndTheMdaNameRule)
{
    Plugin& plugin = load(VST2_FIXTURE_MDA);
    SmartPtr<PluginInstance> created = plugin.createInstance(3, String());
    // A reference into the object that created owns, so created has to stay alive for as long as
    // instance is used.
    auto& instance = static_cast<Vst2PluginInstance&>(*created);
    EXPECT_TRUE(instance.areAllParametersAutomatable());
    // The effect carries the address of its instance, which leads from the bare effect back to the
    // object. It must be this very object, not a copy.
    EXPECT_EQ(instance.getEffect()->reserved1, reinterpret_cast<intptr_t>(&instance));
    String id;
    instance.getId(id);
    EXPECT_EQ(id, "6d646146");
    EXPECT_EQ(plugin.getApi(), &vst2::Vst2PluginApi::get());
    // Compares addresses: the lookup by kind and the plug-in's own answer must both give the one
    // shared object.
    EXPECT_EQ(&PluginApi::get(PluginApi::VST2), &vst2::Vst2PluginApi::get());

    // A second fixture with the opposite answer, so the check above cannot be met by a constant
    // true.
    SmartPtr<PluginInstance> other = load(VST2_FIXTURE_EVENTS).createInstance(4, String());
    EXPECT_FALSE(static_cast<Vst2PluginInstance&>(*other).areAllParametersAutomatable());
}

} // namespace
