// The standards' table, metadata in its byte form, file names of plug-in
// locations and the decoding of plug-ins' texts.

#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginException.h"

#include "FakePlugins.h"

#include "base/core/io/Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::core::String;
using pluginhost::PluginApi;

// The kinds -1, 2 and 7 lie below the table, just past its end and further out. get returns a
// reference, so it has no null to answer with and must throw for them.
TEST(PluginApi, TheTableHoldsVst2AndVst3)
{
    struct Case {
        int32_t kind;
        const char* name;
        const char* extension;
    };
    for (const Case c : {Case{0, "VST 2.4", "fxb"}, Case{1, "VST 3", "vstpreset"}}) {
        PluginApi& api = PluginApi::get(c.kind);
        EXPECT_EQ(api.getKind(), c.kind);
        String name;
        api.getName(name);
        EXPECT_EQ(name, c.name);
        EXPECT_STREQ(api.getPresetBankExtension(), c.extension);
    }
    for (const int32_t kind : {-1, 2, 7}) {
        try {
            PluginApi::get(kind);
            // Reached when get returned instead of throwing. Without this line an accepted kind
            // would slip through the loop unnoticed.
            ADD_FAILURE() << kind;
        } catch (const pluginhost::PluginException& e) {
            EXPECT_EQ(e.getMessage(), String("Unknown plugin API type: ") + String::valueOf(kind));
        }
    }
}

// The fake stands in for kind 1 as long as it lives. The inner scope ends that life, so the last
// check can compare addresses and show that the earlier object is back, not just an equal one.
TEST(PluginApi, AnInstalledApiReplacesItsKindUntilRemoved)
{
    PluginApi& before = PluginApi::get(1);
    {
        fakes::FakeApi fake(1);
        EXPECT_EQ(&PluginApi::get(1), &fake);
        // Kind 0 has no fake here. Two lookups giving one address show that get hands out a shared
        // object and not a fresh one per call.
        EXPECT_EQ(&PluginApi::get(0), &PluginApi::get(0));
    }
    EXPECT_EQ(&PluginApi::get(1), &before);
}

// The parameter is the base type, yet the Vst2 test below expects the derived fields in the
// result, so write has to stay virtual. The stream keeps its default byte order, unlike the
// little-endian helpers of the protocol tests.
std::vector<uint8_t> bytesOf(const pluginhost::PluginMetadata& metadata)
{
    base::core::VectorOutputStream out;
    metadata.write(out);
    return out.bytes();
}

TEST(PluginMetadata, AnEmptyTypeListIsWrittenAsOneEffect)
{
    const pluginhost::PluginMetadata metadata("Vendor", "Synth", &PluginApi::get(0), "1234", "1.0.2", "Synth|Pad", {});
    // The empty list is already replaced in the object, not just while writing. That is why the
    // bytes below hold a count of 1 followed by the single type 0.
    ASSERT_EQ(metadata.getTypes(), std::vector<int32_t>{0});
    const std::vector<uint8_t> bytes = bytesOf(metadata);
    base::core::VectorInputStream in(bytes);
    EXPECT_EQ(in.readString(), "Vendor");
    EXPECT_EQ(in.readString(), "Synth");
    EXPECT_EQ(in.readString(), "1234");
    EXPECT_EQ(in.readString(), "1.0.2");
    EXPECT_EQ(in.readString(), "Synth|Pad");
    EXPECT_EQ(in.readInt32(), 1);
    EXPECT_EQ(in.readInt32(), 0);
    EXPECT_EQ(in.available(), 0u);
    // The count is big-endian in the stream's default byte order.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(PluginMetadata, Vst2MetadataAppendsItsCountsAndTheDpiFlag)
{
    // Types {1, 2} are written as 2, 1, 2. The two counts 2 and 6 follow, and then the flag as a
    // single byte, so the tail after the strings is 5 * 4 + 1 = 21 bytes.
    const pluginhost::Vst2PluginMetadata metadata("V", "N", &PluginApi::get(0), "", "", "", {1, 2}, 2, 6, true);
    const std::vector<uint8_t> bytes = bytesOf(metadata);
    base::core::VectorInputStream in(bytes);
    // Empty strings still take their place in the record, so five reads are needed before the
    // first type count.
    for (int i = 0; i < 5; ++i)
        in.readString();
    EXPECT_EQ(in.readInt32(), 2);
    EXPECT_EQ(in.readInt32(), 1);
    EXPECT_EQ(in.readInt32(), 2);
    EXPECT_EQ(in.readInt32(), 2);
    EXPECT_EQ(in.readInt32(), 6);
    EXPECT_EQ(in.readByte(), 1);
    EXPECT_EQ(in.available(), 0u);
}

// The smallest concrete plug-in: its overrides answer null, false or an empty pointer, which
// leaves the base class's file name as the one thing worth asking it for.
class LocatedPlugin final : public pluginhost::Plugin {
public:
    explicit LocatedPlugin(const String& location) : Plugin(location) {}
    base::core::SmartPtr<pluginhost::PluginInstance> createInstance(int32_t, const String&) override { return {}; }
    bool listPluginIds(std::vector<String>&) override { return false; }
    PluginApi* getApi() const override { return nullptr; }
    base::core::SmartPtr<pluginhost::PluginMetadata> createMetadata(const String&) override { return {}; }
    void* getModuleHandle() const override { return nullptr; }
};

TEST(Plugin, TheFileNameFollowsTheLastSlashOrBackslash)
{
    struct Case {
        const char* location;
        const char* fileName;
    };
    // With mixed separators the last one wins whichever kind it is: "a/b\c.dll" gives "c.dll" and
    // "a\b/c.so" gives "c.so". No separator gives the whole text, and a trailing one gives an
    // empty name.
    for (const Case c :
         {Case{"C:\\Plugins\\Synth.dll", "Synth.dll"}, Case{"/x/y.vst3", "y.vst3"}, Case{"a/b\\c.dll", "c.dll"},
          Case{"a\\b/c.so", "c.so"}, Case{"plain.so", "plain.so"}, Case{"dir/", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(LocatedPlugin(c.location).getFileName(), c.fileName);
    }
}

TEST(Plugin, TextIsUtf8ElseLatin1)
{
    struct Case {
        // A std::string and not a char pointer, so that the case with a 0 in the middle can carry
        // the bytes behind it.
        std::string bytes;
        size_t maxLength;
        String expected;
    };
    // Code points, not bytes. The 0xE9 here is what both the UTF-8 pair C3 A9 and the single
    // Latin-1 byte E9 must decode to.
    const char32_t latin[] = {U'S', U'y', U'n', 0xE9, U'!'};
    const char32_t utf8[] = {U'S', U'y', U'n', 0xE9};
    // One bad sequence turns the whole text to Latin-1. In "Syn\xE9!" the E9 would open a
    // three-byte sequence, but "!" cannot continue it. In "Syn\xC3" the lone C3 becomes U+00C3,
    // written as C3 83 in the expected UTF-8.
    const Case cases[] = {
        {"Plain", 64, String("Plain")},
        {"Syn\xC3\xA9", 64, String(utf8, 4)},
        {"Syn\xE9!", 64, String(latin, 5)},                     // not UTF-8
        {"Syn\xC3", 64, String(latin, 3) + String("\xC3\x83")}, // a cut-off sequence
        {std::string("ab\0cd", 5), 64, String("ab")},           // stops at the first 0
        {"abcdef", 3, String("abc")},                           // no terminator within the limit
        {"", 8, String()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The limit of 64 is larger than the buffers passed, so the decoder must stop at the
        // terminator before it reads on. With "abcdef" and 3 the limit ends the text first.
        EXPECT_EQ(pluginhost::decodePluginText(c.bytes.c_str(), c.maxLength), c.expected);
    }
    EXPECT_EQ(pluginhost::decodePluginText(nullptr, 8), String());
}

} // namespace
