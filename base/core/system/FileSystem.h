// The virtual file system.
//
// Virtual paths use '/' and have two top-level entries: "Drives" and
// "Network". On this platform every top-level directory of the native root
// stands as a drive: "Drives/<top>/<rest>" is the native "/<top>/<rest>".
// "Network/..." paths have no native form here. The root of the virtual file
// system is the null String. A normalised path has no leading, repeated or
// trailing '/'.
//
// The operations do not lock; they may be called from any thread.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace base::core {

class TextEncoding;

class FileSystem : public Object {
public:
    // Appends the names of the entries of a directory.
    virtual void list(const String& path, std::vector<String>& names) = 0;
    virtual std::vector<String> list(const String& path) = 0;
    // The entries as full virtual paths.
    virtual std::vector<String> listPaths(const String& path) = 0;
    virtual void listPaths(const String& path, std::vector<String>& paths) = 0;
    virtual bool exists(const String& path) = 0;
    virtual bool isFile(const String& path) = 0;
    virtual void deleteFile(const String& path) = 0;
    virtual int64_t getFileLength(const String& path) = 0;
    virtual bool isDirectory(const String& path) = 0;
    virtual void createDirectory(const String& path) = 0;
    virtual void createDirectories(const String& path) = 0;
    virtual void deleteDirectory(const String& path) = 0;
    // The native path, or the null String when the path has none.
    virtual String toNativePath(const String& path) = 0;
    virtual SmartPtr<AbstractInputStream> createInputStream(const String& path, const TextEncoding* encoding) = 0;
    virtual SmartPtr<OutputStream> createOutputStream(const String& path, const TextEncoding* encoding) = 0;
    virtual void writeTextFile(const String& path, const String& text, const TextEncoding* encoding) = 0;
};

class LocalFileSystem final : public FileSystem {
public:
    // The process-wide instance, created during static initialisation.
    static LocalFileSystem& getInstance();

    void list(const String& path, std::vector<String>& names) override;
    std::vector<String> list(const String& path) override;
    std::vector<String> listPaths(const String& path) override;
    void listPaths(const String& path, std::vector<String>& paths) override;
    std::vector<String> listChildren(const String& path) { return listPaths(path); }
    bool exists(const String& path) override;
    bool isFile(const String& path) override;
    void deleteFile(const String& path) override;
    int64_t getFileLength(const String& path) override;
    bool isDirectory(const String& path) override;
    void createDirectory(const String& path) override;
    void createDirectories(const String& path) override;
    void deleteDirectory(const String& path) override;
    String toNativePath(const String& path) override;
    SmartPtr<AbstractInputStream> createInputStream(const String& path,
                                                    const TextEncoding* encoding = nullptr) override;
    SmartPtr<OutputStream> createOutputStream(const String& path, const TextEncoding* encoding = nullptr) override;
    void writeTextFile(const String& path, const String& text, const TextEncoding* encoding = nullptr) override;

    // The whole content of a file.
    std::vector<uint8_t> readFile(const String& path);

    // The native path; raises IOException when the path has none.
    static String toNativePathOrThrow(const String& path);
    // The native path of something that may be deleted: never the root or a
    // special path (IOException).
    static String nativePathToDelete(const String& path);
    // The virtual path of a native one; the root for relative paths.
    static String fromNativePath(const String& nativePath);
    static String normalize(const String& path);
    // The text before the last '/'; the root when there is none.
    static String getParentPath(const String& path);
    static String childPath(const String& parent, const String& name);

private:
    LocalFileSystem() = default;
};

} // namespace base::core
