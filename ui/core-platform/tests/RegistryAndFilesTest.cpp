/*
 * Checks registry reads against a key store in a temporary folder, and file mappings against real
 * files there. The registry tests write UTF-8 values through the store and read them back as
 * UTF-16, with an empty result for whatever is missing or unusable. The mapping tests look at
 * length and contents, and at whether writes reach the file. Both suites are aliases of one
 * fixture, which gives each test a fresh folder.
 */
#include "ui/core-platform/MappedFile.h"
#include "ui/core-platform/Registry.h"

#include "base/core/tests/TestSupport.h"

#include "gtest/gtest.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::keystore::KeyStore;
using ui::core_platform::readRegistryString;

// Root keys are passed as signed 32-bit numbers, so 0x80000001 becomes -2147483647.
constexpr int32_t kCurrentUser = static_cast<int32_t>(0x80000001u);
constexpr int32_t kLocalMachine = static_cast<int32_t>(0x80000002u);

class Folder : public ::testing::Test {
protected:
    // Declared before the path, which is initialised from it.
    testsupport::TempDir mFolder;
    const std::string mPath = mFolder.path();
};

using Registry = Folder;

TEST_F(Registry, ReadsValuesUnderThePredefinedRootKeys)
{
    const KeyStore store(mPath);
    store.write("HKEY_CURRENT_USER\\Software\\Vantor", "Install", "/opt/vantor");
    store.write("HKEY_LOCAL_MACHINE\\Software\\Vantor", "Install", "/usr/lib/vantor");
    store.write("HKEY_CURRENT_USER", "Top", "level");
    // Key and value names match without regard to case: "SOFTWARE\\vantor" and "install" find what
    // was written as "Software\\Vantor" and "Install".
    EXPECT_EQ(readRegistryString(store, kCurrentUser, "SOFTWARE\\vantor", "install"), u"/opt/vantor");
    EXPECT_EQ(readRegistryString(store, kLocalMachine, "Software\\Vantor", "Install"), u"/usr/lib/vantor");
    // An empty subkey reads a value that sits directly on the root key.
    EXPECT_EQ(readRegistryString(store, kCurrentUser, "", "Top"), u"level");
    EXPECT_FALSE(readRegistryString(store, kCurrentUser, "Software\\Vantor", "Missing"));
    EXPECT_FALSE(readRegistryString(store, kCurrentUser, "Software\\Other", "Install"));
    // Numbers that stand for neither root give an empty result, even though the subkey and value
    // exist under both roots.
    EXPECT_FALSE(readRegistryString(store, 0x12345, "Software\\Vantor", "Install"));
    EXPECT_FALSE(readRegistryString(store, static_cast<int32_t>(0x80000004u), "Software\\Vantor", "Install"));
}

TEST_F(Registry, ValuesThatDoNotFitTheReadBufferOrAreNotUtf8ReadAsMissing)
{
    const KeyStore store(mPath);
    // 511 UTF-16 units and the terminator fill 1024 bytes exactly.
    store.write("HKEY_CURRENT_USER\\K", "fits", std::string(511, 'x'));
    // One unit more makes 513 with the terminator, or 1026 bytes, and the value is dropped as a
    // whole instead of being cut.
    store.write("HKEY_CURRENT_USER\\K", "long", std::string(512, 'x'));
    // Three UTF-8 bytes each, one UTF-16 unit each.
    std::string euros;
    // 170 signs take 510 bytes in the store but come back as 170 units.
    for (int i = 0; i < 170; ++i)
        euros += "\xE2\x82\xAC";
    store.write("HKEY_CURRENT_USER\\K", "wide", euros);
    // U+1D11E takes four UTF-8 bytes and becomes a surrogate pair, so the result holds two units
    // for one character.
    store.write("HKEY_CURRENT_USER\\K", "pair", "\xF0\x9D\x84\x9E");
    // 0xC3 opens a two-byte sequence and needs a byte in 0x80..0xBF after it; "(" is 0x28.
    store.write("HKEY_CURRENT_USER\\K", "broken", "\xC3(");
    EXPECT_EQ(readRegistryString(store, kCurrentUser, "K", "fits")->size(), 511u);
    EXPECT_FALSE(readRegistryString(store, kCurrentUser, "K", "long"));
    EXPECT_EQ(readRegistryString(store, kCurrentUser, "K", "wide"), std::u16string(170, u'\u20AC'));
    EXPECT_EQ(readRegistryString(store, kCurrentUser, "K", "pair"), u"\U0001D11E");
    EXPECT_FALSE(readRegistryString(store, kCurrentUser, "K", "broken"));
}

using MappedFiles = Folder;

TEST_F(MappedFiles, MapsWholeFilesReadOnlyOrWritable)
{
    const std::string path = mPath + "/data";
    std::ofstream(path) << "mapped contents";
    {
        const auto readOnly = ui::core_platform::MappedFile::map(path, false);
        ASSERT_TRUE(readOnly);
        EXPECT_EQ(readOnly->length(), 15);
        EXPECT_EQ(std::memcmp(readOnly->address(), "mapped contents", 15), 0);
    }
    {
        // The block ends the mapping before the file is read back. The change must show up in the
        // file itself, which a private copy-on-write mapping would not give.
        const auto writable = ui::core_platform::MappedFile::map(path, true);
        ASSERT_TRUE(writable);
        std::memcpy(writable->address(), "MAPPED", 6);
    }
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "MAPPED contents");
}

TEST_F(MappedFiles, EmptyMissingAndNonRegularFilesGiveNothing)
{
    std::ofstream(mPath + "/empty").close();
    // A mapping of zero bytes is not possible with mmap, so an empty file gives the same empty
    // result as a missing one.
    EXPECT_FALSE(ui::core_platform::MappedFile::map(mPath + "/empty", false));
    EXPECT_FALSE(ui::core_platform::MappedFile::map(mPath + "/missing", false));
    // A folder and a device both exist, so existence is not enough: only regular files are mapped.
    EXPECT_FALSE(ui::core_platform::MappedFile::map(mPath, false));
    EXPECT_FALSE(ui::core_platform::MappedFile::map("/dev/null", true));
}

} // namespace
