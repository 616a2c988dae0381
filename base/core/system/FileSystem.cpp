/*
 * Presents the machine's files as a tree of virtual paths whose root holds "Drives" and "Network",
 * and carries out file operations on them. Operations first settle the special paths (the root and
 * those two names), then turn the rest into a native path: "Drives/tmp/a" is "/tmp/a". Two
 * conversions serve this: toNativePathOrThrow raises for a path without a native form, while
 * toNativePath answers an empty string, which the queries treat as not found. Writing a file also
 * creates its missing parent directories.
 */
#include "base/core/system/FileSystem.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::core {

namespace {

// Literals, not String globals: other files' static initialisers may call in.
constexpr const char* DRIVES = "Drives";
// Listed and reported as a directory, but nothing below it has a native path.
constexpr const char* NETWORK = "Network";

bool isSpecial(const String& path)
{
    // Normalised first, so "/", "Drives/" and "/Network" count as special too.
    const String p = LocalFileSystem::normalize(path);
    return p.isEmpty() || p == DRIVES || p == NETWORK;
}

// Appends the native segments to a virtual path under "Drives": empty
// segments and "." are skipped, ".." drops the last segment (never "Drives"
// itself: the native root has no parent).
String appendNativeSegments(const String& native)
{
    StringBuilder text(DRIVES);
    std::vector<String> segments;
    native.split(U'/', segments);
    for (const String& s : segments) {
        if (s.isEmpty() || s == ".")
            continue;
        if (s == "..") {
            // With "Drives/usr/lib" the last slash is cut off with "lib", leaving "Drives/usr".
            // Plain "Drives" has no slash and stays, so "/../etc" becomes "Drives/etc".
            const String current(text);
            const int32_t slash = current.lastIndexOf(U'/');
            if (slash != String::NOT_FOUND) {
                text.clear();
                text.append(current.substring(0, slash));
            }
            continue;
        }
        text.append(U'/').append(s);
    }
    return String(text);
}

// An empty native path means that the conversion failed, and answers false without a system call.
// stat follows links, so the answers describe a link's target.
bool statNative(const String& native, struct stat& st)
{
    return !native.isEmpty() && ::stat(native.toStdString().c_str(), &st) == 0;
}

String withSystemText(const char* what, const String& native)
{
    StringBuilder b(what);
    b.append(native).append(": ").append(getLastErrorMessage());
    return String(b);
}

// Builds the file system during static initialisation. A caller that comes earlier builds it
// through getInstance's local static instead, so the order doesn't matter.
struct Instance {
    Instance() { LocalFileSystem::getInstance(); }
} gInstance;

} // namespace

LocalFileSystem& LocalFileSystem::getInstance()
{
    // One reference held for the whole process: never deleted by a release.
    static LocalFileSystem* const instance = [] {
        auto* fs = new LocalFileSystem();
        fs->incrementRefCount();
        return fs;
    }();
    return *instance;
}

// ---------------------------------------------------------------- path functions

String LocalFileSystem::normalize(const String& path)
{
    // Without a slash there is nothing to collapse. Otherwise leading, repeated and trailing
    // slashes go: "//Drives//tmp/" becomes "Drives/tmp". The segments "." and ".." are left as
    // they are.
    if (path.isEmpty() || !path.contains(U'/'))
        return path;
    StringBuilder b;
    bool previousSlash = true; // drops leading slashes
    for (char32_t c : path) {
        if (c == U'/') {
            if (previousSlash)
                continue;
            previousSlash = true;
        } else {
            previousSlash = false;
        }
        b.append(c);
    }
    String result(b);
    // Runs of slashes are already down to one, so one character is enough to remove.
    if (result.endsWith(String("/")))
        result = result.substring(0, result.length() - 1);
    return result;
}

String LocalFileSystem::getParentPath(const String& path)
{
    // A path of one segment has the root, an empty string, as its parent; this is where the
    // recursion in createDirectories can end.
    const int32_t slash = path.lastIndexOf(U'/');
    return slash == String::NOT_FOUND ? String() : path.substring(0, slash);
}

String LocalFileSystem::childPath(const String& parent, const String& name)
{
    // An empty part adds no slash, so children of the root are bare names such as "Drives".
    if (name.isEmpty())
        return parent;
    if (parent.isEmpty())
        return name;
    return StringBuilder(parent).append(U'/').append(name).toString();
}

String LocalFileSystem::toNativePathOrThrow(const String& path)
{
    if (path.isEmpty())
        throw IOException("Windows has no root for file system");
    const int32_t slash = path.indexOf(U'/');
    if (slash == String::NOT_FOUND)
        throw IOException("Windows does not have a root file for drives or network machines");
    // Drops the first segment and puts a slash in front: "Drives/home/a" has its slash at 6, and
    // the rest from 7 gives "/home/a". The path isn't normalised here.
    if (path.substring(0, slash) == DRIVES)
        return String("/") + path.substring(slash + 1);
    throw IOException(StringBuilder("The path ").append(path).append(" cannot be converted to a file").toString());
}

String LocalFileSystem::fromNativePath(const String& nativePath)
{
    // Only absolute native paths have a virtual form; a relative or empty one answers an empty
    // string. "/usr/./lib/../bin" becomes "Drives/usr/bin", and "/" becomes "Drives".
    if (nativePath.isEmpty() || nativePath[0] != U'/')
        return String();
    return normalize(appendNativeSegments(nativePath));
}

String LocalFileSystem::toNativePath(const String& path)
{
    try {
        return toNativePathOrThrow(path);
    } catch (const IOException&) {
        return String();
    }
}

// ---------------------------------------------------------------- operations

void LocalFileSystem::list(const String& path, std::vector<String>& names)
{
    // Names are added behind those already in the vector, in the order the system gives them,
    // unsorted. A directory that cannot be opened adds none and raises nothing, but a path outside
    // "Drives" raises.
    const String p = normalize(path);
    if (p.isEmpty()) {
        names.emplace_back(DRIVES);
        names.emplace_back(NETWORK);
        return;
    }
    if (p == DRIVES || p == NETWORK)
        return;
    const String native = toNativePathOrThrow(p);
    DIR* dir = ::opendir(native.toStdString().c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
}

std::vector<String> LocalFileSystem::list(const String& path)
{
    std::vector<String> names;
    list(path, names);
    return names;
}

void LocalFileSystem::listPaths(const String& path, std::vector<String>& paths)
{
    for (const String& name : list(path))
        paths.push_back(childPath(path, name));
}

std::vector<String> LocalFileSystem::listPaths(const String& path)
{
    std::vector<String> paths;
    listPaths(path, paths);
    return paths;
}

bool LocalFileSystem::exists(const String& path)
{
    if (isSpecial(path))
        return true;
    struct stat st;
    // Uses the conversion that doesn't raise, so a path without a native form simply doesn't
    // exist.
    return statNative(toNativePath(path), st);
}

bool LocalFileSystem::isFile(const String& path)
{
    if (isSpecial(path))
        return false;
    struct stat st;
    return statNative(toNativePath(path), st) && S_ISREG(st.st_mode);
}

bool LocalFileSystem::isDirectory(const String& path)
{
    if (isSpecial(path))
        return true;
    struct stat st;
    return statNative(toNativePath(path), st) && S_ISDIR(st.st_mode);
}

int64_t LocalFileSystem::getFileLength(const String& path)
{
    if (isSpecial(path))
        throw IOException(String("Cannot get file length for path") + path);
    const String native = toNativePathOrThrow(path);
    struct stat st;
    if (!statNative(native, st))
        throw IOException(withSystemText("Could not determine size of file ", native));
    return static_cast<int64_t>(st.st_size);
}

String LocalFileSystem::nativePathToDelete(const String& path)
{
    // Normalised for the check, so that "Drives/" or "//" cannot slip past the two refusals.
    const String p = normalize(path);
    if (p.isEmpty())
        throw IOException("Cannot delete root of file system");
    if (p == DRIVES || p == NETWORK)
        throw IOException(String("Cannot delete special path ") + path);
    return toNativePathOrThrow(path);
}

void LocalFileSystem::deleteFile(const String& path)
{
    const String native = nativePathToDelete(path);
    // Removes a link itself, not its target.
    if (::unlink(native.toStdString().c_str()) != 0)
        throw IOException(withSystemText("Could not delete file ", native));
}

void LocalFileSystem::deleteDirectory(const String& path)
{
    const String native = nativePathToDelete(path);
    // rmdir takes only empty directories; one with contents raises.
    if (::rmdir(native.toStdString().c_str()) != 0)
        throw IOException(withSystemText("Could not delete directory ", native));
}

void LocalFileSystem::createDirectory(const String& path)
{
    if (isSpecial(path))
        return;
    const String native = toNativePathOrThrow(path);
    if (::mkdir(native.toStdString().c_str(), 0777) == 0)
        return;
    // Kept because isDirectory calls stat, which may overwrite errno; the message must give the
    // reason mkdir failed.
    const int error = errno;
    // An existing directory counts as success, also when another process made it just before. A
    // plain file at the name still raises.
    if (error == EEXIST && isDirectory(path))
        return;
    errno = error;
    throw IOException(withSystemText("Could not create directory ", native));
}

void LocalFileSystem::createDirectories(const String& path)
{
    if (path.isEmpty() || isDirectory(path))
        return;
    // Parents come first. For "Drives/a/b" with no "/a", the recursion stops at "Drives", which
    // always counts as a directory, then makes "/a" and "/a/b".
    createDirectories(getParentPath(path));
    createDirectory(path);
}

SmartPtr<AbstractInputStream> LocalFileSystem::createInputStream(const String& path, const TextEncoding* encoding)
{
    if (path.isEmpty())
        throw IOException("Cannot create input stream for file system root");
    const String native = toNativePath(path);
    // Replaces the conversion's own error with one that names the stream. "Drives" alone also ends
    // here, as it has no native path.
    if (native.isEmpty())
        throw IOException(String("Cannot create input stream for path ") + path);
    return SmartPtr<AbstractInputStream>(FileInputStream::open(native, encoding));
}

SmartPtr<OutputStream> LocalFileSystem::createOutputStream(const String& path, const TextEncoding* encoding)
{
    if (path.isEmpty())
        throw IOException("Cannot create output stream for file system root");
    const String native = toNativePath(path);
    if (native.isEmpty())
        throw IOException(String("Cannot create output stream for path ") + path);
    // Comes after the path check, so a path that cannot be converted leaves no directories behind.
    createDirectories(getParentPath(path));
    return FileOutputStream::create(native, encoding);
}

void LocalFileSystem::writeTextFile(const String& path, const String& text, const TextEncoding* encoding)
{
    SmartPtr<OutputStream> out = createOutputStream(path, encoding);
    out->print(text);
    out->close();
}

std::vector<uint8_t> LocalFileSystem::readFile(const String& path)
{
    SmartPtr<AbstractInputStream> in = createInputStream(path, nullptr);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        // Reads until 0 bytes come back rather than asking for the length first, so a file that
        // grows meanwhile is handled. An empty file gives an empty vector.
        const size_t n = in->read(chunk, sizeof(chunk));
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    in->close();
    return bytes;
}

} // namespace base::core
