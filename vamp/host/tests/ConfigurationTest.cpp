/*
 * Checks how configuration text becomes settings and how these are then asked for. The first test
 * passes literal text to parse and looks into the stored map through a helper, the second goes
 * through the getter with and without its mandatory flag, and the third reads files from a
 * temporary folder. That last one checks the console text together with the return value, since
 * both tell the user whether the file was read.
 */
#include "vamp/host/VampHostConfiguration.h"

#include "HostTestSupport.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include "gtest/gtest.h"

#include <optional>

namespace {

using base::core::String;
using vamp::host::VampHostConfiguration;

// Reads the stored map directly and gives nullopt for an absent key, so a row can tell a missing
// key from an empty value. The getter could not: it answers an empty string for an optional key
// that is missing.
std::optional<std::string> setting(const VampHostConfiguration& config, const std::string& key)
{
    const auto& s = config.settings();
    const auto found = s.find(String(key));
    if (found == s.end())
        return std::nullopt;
    return found->second.toStdString();
}

TEST(VampHostConfiguration, ReadsLinesAsTheyStand)
{
    // A line splits at its first '=' and nothing is trimmed, so "block_size = 512" stores the key
    // "block_size " with the value " 512". One carriage return before the line feed goes, a second
    // one stays.
    const struct {
        const char* text;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"library=a=b\n", "library", "a=b"},
        {"block_size = 512\n", "block_size", std::nullopt},
        {"block_size = 512\n", "block_size ", " 512"},
        {"output=first\noutput=second\n", "output", "second"},
        {"plugin=x\r\nstep_size=4\r\n", "plugin", "x"},
        {"plugin=x\r\nstep_size=4\r\n", "step_size", "4"},
        {"output=two\r\r\n", "output", "two\r"},
        {"\xEF\xBB\xBFlibrary=x\n", "library", std::nullopt},
        {"\xEF\xBB\xBFlibrary=x\n", "\xEF\xBB\xBFlibrary", "x"},
        {"Library=x\n", "library", std::nullopt},
        {"no equals sign\n\n=empty key\n", "", "empty key"},
        {"last=no line feed", "last", "no line feed"},
        {"empty=\n", "empty", ""},
        {"a=1\nb\n", "b", std::nullopt},
        {"plugin=Onsets\xC3\xA9\n", "plugin", "Onsets\xC3\xA9"},
    };
    for (const auto& c : cases) {
        VampHostConfiguration config;
        config.parse(c.text);
        EXPECT_EQ(setting(config, c.key), c.value) << "text '" << c.text << "' key '" << c.key << "'";
    }
}

TEST(VampHostConfiguration, MandatorySettingsMustBePresent)
{
    VampHostConfiguration config;
    config.parse("library=\nplugin=x\n");
    EXPECT_EQ(config.getConfigurationSetting("plugin", true).toStdString(), "x");
    EXPECT_EQ(config.getConfigurationSetting("library", true).toStdString(), ""); // empty counts as present
    EXPECT_EQ(config.getConfigurationSetting("output", false).toStdString(), "");
    try {
        config.getConfigurationSetting("output", true);
        FAIL() << "no exception";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Mandatory setting 'output' missing.");
    }
}

TEST(VampHostConfiguration, ReadsAFileAndSaysSo)
{
    vamp::host::testing::TempDir folder;
    vamp::host::testing::writeFile(folder.file("a.cfg"), "library=onset-finder\r\noutput=transients");
    base::core::StringOutputStream console;
    VampHostConfiguration config;
    EXPECT_TRUE(config.readConfigurationFile(String(folder.file("a.cfg")), console));
    EXPECT_EQ(console.toString().toStdString(), "Reading configuration file...\nDone.\n");
    EXPECT_EQ(setting(config, "library"), "onset-finder");
    EXPECT_EQ(setting(config, "output"), "transients");

    // A missing file gives false instead of an exception, and the console stops before "Done.".
    base::core::StringOutputStream missingConsole;
    VampHostConfiguration missing;
    EXPECT_FALSE(missing.readConfigurationFile(String(folder.file("missing.cfg")), missingConsole));
    EXPECT_EQ(missingConsole.toString().toStdString(), "Reading configuration file...\n");
}

} // namespace
