#include "base/core/system/FileSystem.h"

#include "TestSupport.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/text/TextEncoding.h"

#include <algorithm>
#include <functional>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace base::core;
using testsupport::ioMessage;
using testsupport::TempDir;

namespace {

LocalFileSystem& fs() { return LocalFileSystem::getInstance(); }

std::string virtualOf(const std::string& native)
{
    return LocalFileSystem::fromNativePath(String(native)).toStdString();
}

std::vector<std::string> sorted(const std::vector<String>& in)
{
    std::vector<std::string> out;
    for (const String& s : in)
        out.push_back(s.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(VirtualPath, Normalize)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b/", "a/b"}, {"a", "a"}, {"", ""}, {"/", ""}, {"///", ""}, {"a/b", "a/b"}, {"//a///b//c", "a/b/c"}};
    for (auto [in, out] : cases)
        EXPECT_EQ(LocalFileSystem::normalize(String(in)).toStdString(), out) << in;
}

TEST(VirtualPath, ParentAndChild)
{
    EXPECT_EQ(LocalFileSystem::getParentPath(String("Drives/home/x")).toStdString(), "Drives/home");
    EXPECT_TRUE(LocalFileSystem::getParentPath(String("Drives")).isEmpty());
    EXPECT_EQ(LocalFileSystem::childPath(String("Drives/home"), String("x")).toStdString(), "Drives/home/x");
    EXPECT_EQ(LocalFileSystem::childPath(String(), String("Drives")).toStdString(), "Drives");
    EXPECT_EQ(LocalFileSystem::childPath(String("Drives"), String()).toStdString(), "Drives");
}

TEST(VirtualPath, FromNative)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/home/me/x.txt", "Drives/home/me/x.txt"},
        {"/home//me/", "Drives/home/me"},
        {"/home/./me/../you", "Drives/home/you"},
        {"/a/../b", "Drives/b"},
        {"/", "Drives"},
        {"/..", "Drives"},
        {"//srv/share", "Drives/srv/share"},
        {"/dir/with\\backslash", "Drives/dir/with\\backslash"},
        {"relative/path", ""},
        {"C:\\Users\\me", ""},
        {"", ""},
    };
    for (auto [native, expected] : cases)
        EXPECT_EQ(virtualOf(native), expected) << native;
}

TEST(VirtualPath, ToNative)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Drives/home", "/home"}, {"Drives/home/x/y", "/home/x/y"}, {"Drives/usr/lib", "/usr/lib"}};
    for (auto [path, native] : cases) {
        EXPECT_EQ(LocalFileSystem::toNativePathOrThrow(String(path)).toStdString(), native);
        EXPECT_EQ(virtualOf(native), path);
    }
    EXPECT_EQ(ioMessage([] { LocalFileSystem::toNativePathOrThrow(String()); }), "Windows has no root for file system");
    EXPECT_EQ(ioMessage([] { LocalFileSystem::toNativePathOrThrow(String("Drives")); }),
              "Windows does not have a root file for drives or network machines");
    EXPECT_EQ(ioMessage([] { LocalFileSystem::toNativePathOrThrow(String("Network")); }),
              "Windows does not have a root file for drives or network machines");
    EXPECT_EQ(ioMessage([] { LocalFileSystem::toNativePathOrThrow(String("Network/srv/share")); }),
              "The path Network/srv/share cannot be converted to a file");
    EXPECT_EQ(ioMessage([] { LocalFileSystem::toNativePathOrThrow(String("Foo/bar")); }),
              "The path Foo/bar cannot be converted to a file");
    // The non-raising form answers the null String.
    EXPECT_TRUE(fs().toNativePath(String("Network/srv")).isEmpty());
    EXPECT_EQ(fs().toNativePath(String("Drives/tmp")).toStdString(), "/tmp");
}

TEST(LocalFileSystem, SpecialPaths)
{
    EXPECT_EQ(sorted(fs().list(String())), (std::vector<std::string>{"Drives", "Network"}));
    EXPECT_TRUE(fs().list(String("Drives")).empty());
    EXPECT_TRUE(fs().list(String("Network")).empty());
    for (const char* p : {"", "Drives", "Network"}) {
        EXPECT_TRUE(fs().exists(String(p))) << p;
        EXPECT_TRUE(fs().isDirectory(String(p))) << p;
        EXPECT_FALSE(fs().isFile(String(p))) << p;
        EXPECT_NO_THROW(fs().createDirectory(String(p)));
    }
    EXPECT_EQ(ioMessage([] { fs().getFileLength(String("Drives")); }), "Cannot get file length for pathDrives");
    EXPECT_EQ(ioMessage([] { fs().deleteFile(String()); }), "Cannot delete root of file system");
    EXPECT_EQ(ioMessage([] { fs().deleteDirectory(String("Network")); }), "Cannot delete special path Network");
    EXPECT_EQ(ioMessage([] { fs().createInputStream(String(), nullptr); }),
              "Cannot create input stream for file system root");
    EXPECT_EQ(ioMessage([] { fs().createOutputStream(String(), nullptr); }),
              "Cannot create output stream for file system root");
    EXPECT_EQ(ioMessage([] { fs().createInputStream(String("Network/srv/f"), nullptr); }),
              "Cannot create input stream for path Network/srv/f");
    EXPECT_EQ(ioMessage([] { fs().createOutputStream(String("Network/srv/f"), nullptr); }),
              "Cannot create output stream for path Network/srv/f");
    // Unconvertible paths never raise from the answering operations.
    EXPECT_FALSE(fs().exists(String("Network/srv/f")));
    EXPECT_FALSE(fs().isDirectory(String("Foo/bar")));
}

class LocalFileSystemFiles : public testing::Test {
protected:
    String path(const std::string& rest = "") const
    {
        return String(virtualOf(mDir.path()) + (rest.empty() ? "" : "/" + rest));
    }
    TempDir mDir;
};

TEST_F(LocalFileSystemFiles, WriteReadListDelete)
{
    const String file = path("new/dir/f.txt");
    fs().writeTextFile(file, String("Grüße\n"), nullptr);
    EXPECT_TRUE(fs().isDirectory(path("new/dir")));
    EXPECT_TRUE(fs().isFile(file));
    EXPECT_FALSE(fs().isDirectory(file));
    EXPECT_EQ(fs().getFileLength(file), 8);
    const std::vector<uint8_t> bytes = fs().readFile(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Grüße\n");

    fs().writeTextFile(path("new/dir/g.txt"), String("x"), &TextEncoding::utf16BE());
    EXPECT_EQ(fs().getFileLength(path("new/dir/g.txt")), 2);
    EXPECT_EQ(sorted(fs().list(path("new/dir"))), (std::vector<std::string>{"f.txt", "g.txt"}));
    EXPECT_EQ(sorted(fs().listChildren(path("new/dir"))),
              (std::vector<std::string>{path("new/dir/f.txt").toStdString(), path("new/dir/g.txt").toStdString()}));
    EXPECT_EQ(sorted(fs().listPaths(path("new/dir"))), sorted(fs().listChildren(path("new/dir"))));

    SmartPtr<AbstractInputStream> in = fs().createInputStream(file, nullptr);
    String line;
    in->readLine(line);
    EXPECT_EQ(line.toStdString(), "Grüße");

    fs().deleteFile(file);
    EXPECT_FALSE(fs().exists(file));
    const std::string native = mDir.path() + "/new/dir/f.txt";
    EXPECT_THAT(ioMessage([&] { fs().deleteFile(file); }),
                testing::StartsWith("Could not delete file " + native + ": No such file or directory"));
    EXPECT_THAT(ioMessage([&] { fs().getFileLength(file); }),
                testing::StartsWith("Could not determine size of file " + native + ": No such file or directory"));
    EXPECT_THAT(ioMessage([&] { fs().deleteDirectory(path("new/dir")); }),
                testing::StartsWith("Could not delete directory " + mDir.path() + "/new/dir: "));
    fs().deleteFile(path("new/dir/g.txt"));
    fs().deleteDirectory(path("new/dir"));
    EXPECT_FALSE(fs().exists(path("new/dir")));
    EXPECT_TRUE(fs().list(path("missing")).empty());
}

TEST_F(LocalFileSystemFiles, CreateDirectoryCases)
{
    fs().createDirectory(path("d"));
    fs().createDirectory(path("d")); // existing: silent
    EXPECT_TRUE(fs().isDirectory(path("d")));
    fs().createDirectories(path("a/b/c"));
    EXPECT_TRUE(fs().isDirectory(path("a/b/c")));
    fs().writeTextFile(path("file"), String("x"), nullptr);
    EXPECT_THAT(ioMessage([&] { fs().createDirectory(path("file")); }),
                testing::StartsWith("Could not create directory " + mDir.path() + "/file: File exists"));
    EXPECT_THAT(ioMessage([&] { fs().createDirectory(path("none/x")); }),
                testing::StartsWith("Could not create directory "));
}

TEST_F(LocalFileSystemFiles, MissingFileRaises)
{
    EXPECT_THROW(fs().createInputStream(path("missing"), nullptr), IOException);
    EXPECT_THROW(fs().readFile(path("missing")), IOException);
}
