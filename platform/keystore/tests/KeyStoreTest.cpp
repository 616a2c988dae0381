/*
 * Exercises the store through its public calls and also inspects the files it leaves on disk. Each
 * fixture test works in its own temporary folder, with a root that does not exist at first, so the
 * first write has to create the whole path. The checks cover naming, modes, limits, failed writes,
 * a reader running beside a writer, and the order of subkeys. The location test needs no fixture;
 * it changes the environment of the process and puts it back.
 */
#include "platform/keystore/KeyStore.h"

#include "base/core/object/Exception.h"

#include "base/core/tests/TestSupport.h"

#include "gtest/gtest.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::keystore::KeyStore;

class KeyStoreTest : public ::testing::Test {
protected:
    // Below a folder that does not exist yet, so that writes make it.
    std::string root() const { return mFolder + "/config/store"; }

    // Must stay before mFolder, which is initialised from it; members are initialised in the order
    // they are declared.
    testsupport::TempDir mTemp;
    const std::string mFolder = mTemp.path();
};

int modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // Keeps the permission bits and drops the file type, so the result compares directly with 0700
    // or 0600.
    return static_cast<int>(info.st_mode & 0777);
}

TEST_F(KeyStoreTest, ValuesReadBackUnderCaseInsensitiveNames)
{
    const KeyStore store(root());
    // Not even the root exists yet: a missing store reads as a missing value, not as an error.
    EXPECT_FALSE(store.read("HKEY_CURRENT_USER\\Software\\Vantor", "Path"));
    store.write("HKEY_CURRENT_USER\\Software\\Vantor", "Path", "C:\\Program Files\\Vantor");
    store.write("HKEY_CURRENT_USER\\Software\\Vantor", "", "default value");
    // Case is folded in the key and in the value's name, while the value itself comes back byte
    // for byte.
    EXPECT_EQ(store.read("hkey_current_user\\SOFTWARE\\vantor", "PATH"), "C:\\Program Files\\Vantor");
    EXPECT_EQ(store.read("HKEY_CURRENT_USER\\Software\\Vantor", ""), "default value");
    // The parent folder exists by now, but values are not looked up in keys further down.
    EXPECT_FALSE(store.read("HKEY_CURRENT_USER\\Software", "Path"));
    store.write("HKEY_CURRENT_USER\\Software\\Vantor", "path", "replaced");
    EXPECT_EQ(store.read("HKEY_CURRENT_USER\\Software\\Vantor", "Path"), "replaced");
    store.write("HKEY_CURRENT_USER\\Software\\Vantor", "Empty", "");
    // An empty value differs from a missing one: the result holds an empty string.
    EXPECT_EQ(store.read("HKEY_CURRENT_USER\\Software\\Vantor", "Empty"), "");
}

TEST_F(KeyStoreTest, FoldersArePrivateAndValuesReadableOnlyByTheUser)
{
    const KeyStore store(root());
    // With no mask the modes seen are those the store asks for; a mask of 077 would make even a
    // 0777 folder look private. The mask belongs to the whole process, so it is put back right
    // after the write.
    const mode_t old = ::umask(0);
    store.write("A\\B", "v", "x");
    ::umask(old);
    for (const fs::path& folder : {fs::path(root()), fs::path(root()) / "a", fs::path(root()) / "a" / "b"})
        EXPECT_EQ(modeOf(folder), 0700) << folder;
    EXPECT_EQ(modeOf(fs::path(root()) / "a" / "b" / "=v"), 0600);
}

TEST_F(KeyStoreTest, NoNameLeavesTheStoreOrMeetsAnotherName)
{
    const KeyStore store(root());
    // Each name serves as a value name and also as a key component, except "sub\key", which would
    // split into two components and so uses the key "plain".
    const std::string names[] = {"..",          ".",         "a/b",     "../../escape",
                                 ".hidden",     "=v",        "%2E",     "~value-123456",
                                 "caf\xC3\xA9", "tab\there", "sub\\key"};
    int n = 0;
    for (const std::string& name : names)
        store.write("Root\\" + (name == "sub\\key" ? std::string("plain") : name), name,
                    "value " + std::to_string(n++));
    // All values were written before the first is read, and each has its own number, so two names
    // sharing one file would show up as a wrong number.
    n = 0;
    for (const std::string& name : names)
        EXPECT_EQ(store.read("Root\\" + (name == "sub\\key" ? std::string("plain") : name), name),
                  "value " + std::to_string(n++))
            << name;
    // The store must be the only entry in its parent, which is where "../../escape" below "Root"
    // would land if it were taken as a path.
    EXPECT_EQ(std::distance(fs::directory_iterator(mFolder + "/config"), fs::directory_iterator()), 1);
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        const std::string relative = fs::relative(entry.path(), root()).string();
        EXPECT_EQ(relative.find(".."), std::string::npos) << entry.path();
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        EXPECT_EQ(entry.path().filename().string()[0] == '~', false) << "temporary file left: " << entry.path();
    }
    EXPECT_FALSE(fs::exists(fs::path(mFolder) / "escape"));
}

TEST_F(KeyStoreTest, MalformedKeysAreRefused)
{
    const KeyStore store(root());
    // An empty key, then a trailing, a leading and a doubled backslash: each one contains an empty
    // component.
    for (const char* key : {"", "A\\", "\\A", "A\\\\B"}) {
        EXPECT_THROW(store.write(key, "v", "x"), base::core::IOException) << key;
        EXPECT_FALSE(store.read(key, "v")) << key;
    }
}

TEST_F(KeyStoreTest, ValuesLongerThanTheLimitReadAsMissing)
{
    const KeyStore store(root());
    // Longer than two of read's 4096-byte chunks, so the limit is tested against the running
    // total: 4096, 8192, then 10000.
    store.write("K", "v", std::string(10000, 'x'));
    EXPECT_EQ(store.read("K", "v", 10000)->size(), 10000u);
    EXPECT_FALSE(store.read("K", "v", 9999));
}

TEST_F(KeyStoreTest, AWriteThatCannotBeDoneRaisesAndLeavesTheOldValue)
{
    std::ofstream(mFolder + "/file") << "not a folder";
    // The regular file stands where a parent folder should be. Its own mkdir reports EEXIST and
    // passes; making "store" below it is what fails.
    EXPECT_THROW(KeyStore(mFolder + "/file/store").write("K", "v", "x"), base::core::IOException);

    // A folder where the value file should be: the replacement cannot happen.
    const KeyStore store(root());
    store.write("K", "other", "kept");
    // A file cannot be renamed over a folder, so this write fails at its last step, when the
    // temporary file is complete and has to be removed.
    fs::create_directories(fs::path(root()) / "k" / "=v" / "inside");
    EXPECT_THROW(store.write("K", "v", "new"), base::core::IOException);
    EXPECT_EQ(store.read("K", "other"), "kept");
    for (const auto& entry : fs::directory_iterator(fs::path(root()) / "k"))
        EXPECT_NE(entry.path().filename().string()[0], '~') << "temporary file left: " << entry.path();
}

TEST_F(KeyStoreTest, ReadersSeeTheOldOrTheNewValueNeverAPart)
{
    const KeyStore store(root());
    // Both values need many reads, and they differ in letter and length, so a cut or mixed result
    // equals neither.
    const std::string first(200000, 'a');
    const std::string second(150000, 'b');
    store.write("K", "v", first);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i)
            store.write("K", "v", i % 2 ? first : second);
        done = true;
    });
    int reads = 0;
    while (!done) {
        const std::optional<std::string> value = store.read("K", "v");
        ASSERT_TRUE(value);
        ASSERT_TRUE(*value == first || *value == second) << value->size();
        ++reads;
    }
    writer.join();
    EXPECT_GT(reads, 0);
}

TEST_F(KeyStoreTest, SubkeysListInTheOrderTheyWereMadeWithTheirNamesAsWritten)
{
    const KeyStore store(root());
    EXPECT_TRUE(store.subkeys("HKLM\\software\\asio").empty()) << "a missing key has none";
    EXPECT_FALSE(store.hasKey("HKLM\\software\\asio"));
    // The line break and the percent sign have to survive escaping in the listing. Encoded, the
    // name takes 20 + 150 = 170 bytes, within the usual limit of 255 for a file name.
    const std::string odd = std::string("Line\nbreak 100% ") + std::string(150, 'x');
    for (const std::string name : {"Zeta Driver", "alpha", "Mixed Case", odd.c_str()})
        store.write("HKLM\\software\\asio\\" + name, "clsid", "{x}");
    // "ALPHA" encodes to the existing folder "alpha", so no second line is listed and the first
    // spelling stays.
    store.write("HKLM\\software\\ASIO\\ALPHA", "description", "written again under another case");
    EXPECT_TRUE(store.hasKey("hklm\\SOFTWARE\\asio\\mixed case"));
    // The subkeys hold files named "=clsid", while hasKey looks for a folder "clsid" directly
    // below the key.
    EXPECT_FALSE(store.hasKey("HKLM\\software\\asio\\clsid")) << "a value is not a key";
    EXPECT_FALSE(store.hasKey("HKLM\\\\asio"));
    EXPECT_EQ(store.subkeys("HKLM\\software\\asio"),
              (std::vector<std::string>{"Zeta Driver", "alpha", "Mixed Case", odd}));

    // A folder that has gone is left out; one made without its line comes
    // last under its stored (lower-case) name.
    fs::remove_all(root() + "/hklm/software/asio/alpha");
    fs::create_directories(root() + "/hklm/software/asio/made by hand");
    EXPECT_EQ(store.subkeys("HKLM\\software\\asio"),
              (std::vector<std::string>{"Zeta Driver", "Mixed Case", odd, "made by hand"}));
}

TEST(KeyStoreLocation, FollowsTheXdgConfigurationHome)
{
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied, because the text behind getenv's pointer may change with the setenv calls below.
    const std::string saved = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(KeyStore::forUser().root(), "/somewhere/config/vantor-studio/keystore");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    EXPECT_EQ(KeyStore::forUser().root(), home + "/.config/vantor-studio/keystore");
    // Only the null test uses the old pointer here; it tells a variable that was unset from one
    // that was empty.
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
