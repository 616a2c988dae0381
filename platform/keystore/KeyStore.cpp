/*
 * Maps keys and value names to folders and files below a root folder and works on them with POSIX
 * calls. keyFolders splits a key at its backslashes and encodes each component; reading, writing
 * and listing all build their paths from its result, so they agree on where a key lives. A write
 * makes the folders from the top down, lists each new one in its parent, and then swaps the value
 * in by a rename. Queries answer nothing, false or an empty list for a malformed key, while a
 * write throws. The object holds just the root path, so the state that callers share is the file
 * system itself.
 */
#include "platform/keystore/KeyStore.h"

#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::keystore {

namespace {

// encodeName would write '=' as "%3D", so a value never meets a subkey of the same name: value "v"
// is the file "=v", subkey "v" the folder "v". A value with an empty name is the file "=".
constexpr char kValuePrefix = '=';
// Not a character that encoded names hold: temporary files never meet a value.
constexpr const char* kTemporaryPattern = "~value-XXXXXX";
// The subkey listing of a key folder; '+' is not a character of encoded names.
constexpr const char* kSubkeyList = "+keys";

// Answers -1 for anything but a hexadecimal digit; unescape relies on that to recognise an escape
// before it combines the digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reverses "%XX" escapes; other bytes stay.
std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there and valid, otherwise the '%' is copied as it stands: "%4" and
        // "%zz" stay, while "%41" becomes 4 * 16 + 1 = 65, the letter 'A'.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A subkey name as one line of the listing: case kept, '%' and control
// bytes escaped.
std::string listingLine(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        // Plain char may be signed: without the cast a UTF-8 byte would be negative, count as a
        // control byte and index kHex out of range.
        const auto b = static_cast<unsigned char>(c);
        // '%' is escaped as well, so that unescape gives back the exact name; a line break becomes
        // "%0A", which keeps each name on one line.
        if (b == '%' || b < 0x20 || b == 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    out += '\n';
    return out;
}

// Folds ASCII capitals, keeps [a-z0-9 _-] and escapes every other byte with capital hex digits, so
// "A/b" becomes "a%2Fb". Since '%' itself becomes "%25", two names share a result only if they
// differ in nothing but ASCII case. The bytes of other letters are escaped unfolded, so their case
// still counts.
std::string encodeName(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z') {
            out += static_cast<char>(b - 'A' + 'a');
        } else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ' ' || b == '_' || b == '-') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// The key's folder below the root, or nothing for a malformed key.
std::optional<std::vector<std::string>> keyFolders(std::string_view key)
{
    std::vector<std::string> folders;
    size_t start = 0;
    for (;;) {
        const size_t end = key.find('\\', start);
        const std::string_view component =
            key.substr(start, end == std::string_view::npos ? key.size() - start : end - start);
        // Covers the empty key and a leading, trailing or doubled backslash. An empty component
        // would add no folder name, and the key would then mean its own parent.
        if (component.empty())
            return std::nullopt;
        folders.push_back(encodeName(component));
        if (end == std::string_view::npos)
            return folders;
        start = end + 1;
    }
}

std::optional<std::string> keyPath(const std::string& root, std::string_view key)
{
    const std::optional<std::vector<std::string>> folders = keyFolders(key);
    if (!folders)
        return std::nullopt;
    std::string path = root;
    for (const std::string& folder : *folders)
        path.append(1, '/').append(folder);
    return path;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a folder does not count as one.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    // Saved first, because building the message may allocate and change errno.
    const int error = errno;
    throw base::core::IOException(base::core::String(what + " \"" + path + "\": ") +
                                  base::core::getSystemErrorMessage(error));
}

// Owns one descriptor and closes it on every way out of a scope, also when fail throws. A negative
// number from a failed open is accepted and not closed, so callers check get(). Copying is ruled
// out because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return mFd; }

private:
    int mFd;
};

void writeAll(int fd, std::string_view bytes, const std::string& path)
{
    while (!bytes.empty()) {
        // A write may take fewer bytes than offered, so the loop drops what was taken and offers
        // the rest. An empty value makes no call at all and leaves an empty file.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Could not write the value file", path);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace

KeyStore KeyStore::forUser()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // Unset, empty and relative values all fall through to HOME; the first character of an empty
    // string is its terminator, not '/'.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/") + "/.config";
    }
    return KeyStore(base + "/vantor-studio/keystore");
}

std::optional<std::string> KeyStore::read(std::string_view key, std::string_view valueName, size_t maxBytes) const
{
    const std::optional<std::vector<std::string>> folders = keyFolders(key);
    if (!folders)
        return std::nullopt;
    std::string path = mRoot;
    for (const std::string& folder : *folders)
        path.append(1, '/').append(folder);
    path.append(1, '/').append(1, kValuePrefix).append(encodeName(valueName));

    // O_NOFOLLOW makes the open fail when the value file itself is a symbolic link.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // Checks the opened file rather than the path, so the answer holds for the bytes read below
    // even if a writer renames a new file into place meanwhile. The descriptor stays with the old
    // file, which is why several reads still give one whole value.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string value;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return value;
        // Tested before appending, so value never grows past the limit. Exactly maxBytes is still
        // accepted: 10000 bytes pass with a limit of 10000 and read as missing with 9999.
        if (value.size() + static_cast<size_t>(n) > maxBytes)
            return std::nullopt;
        value.append(chunk, static_cast<size_t>(n));
    }
}

void KeyStore::write(std::string_view key, std::string_view valueName, std::string_view value) const
{
    const std::optional<std::vector<std::string>> folders = keyFolders(key);
    if (!folders)
        throw base::core::IOException(base::core::String("Invalid key: ") + base::core::String(key));
    std::string folder = mRoot;
    // The root's own parents too: a fresh user has no configuration folder yet.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        // The search starts at 1 to skip the leading slash: "/home/u/store" gives "/home" and
        // "/home/u" here, and the full path is made after the loop.
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
            fail("Could not create the key store folder", parent);
    }
    // A folder that exists is the normal case, or another writer has just made it, so EEXIST is no
    // failure.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail("Could not create the key store folder", folder);
    // Walks the key a second time, in step with folders, because the listing needs each name as
    // written and folders holds only the encoded form.
    size_t componentStart = 0;
    for (const std::string& component : *folders) {
        const size_t end = key.find('\\', componentStart);
        const std::string_view name = key.substr(
            componentStart, end == std::string_view::npos ? key.size() - componentStart : end - componentStart);
        // After the last component end is npos and this wraps to 0, but the loop is over then and
        // the value is not used.
        componentStart = end + 1;
        // Copied before the component is appended, since the listing belongs to the folder above
        // the new one.
        const std::string parent = folder;
        folder.append(1, '/').append(component);
        if (::mkdir(folder.c_str(), 0700) == 0) {
            // Only the writer that made the folder lists it: one short
            // O_APPEND write, so concurrent writers never interleave lines.
            const std::string list = parent + "/" + kSubkeyList;
            const FileDescriptor listing(
                ::open(list.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (listing.get() < 0)
                fail("Could not list the key", list);
            writeAll(listing.get(), listingLine(name), list);
        } else if (errno != EEXIST) {
            fail("Could not create the key", folder);
        }
    }
    const std::string target = folder + "/" + kValuePrefix + encodeName(valueName);
    // Made in the value's own folder, because a rename works only within one file system. The
    // string is not const: mkostemp overwrites the X's in place, and the later calls need the real
    // name.
    std::string temporary = folder + "/" + kTemporaryPattern;
    const FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        fail("Could not create a value file in", folder);
    // From here on the temporary file exists, so each failure must remove it before the exception
    // goes on. The rename is the last step that can throw, so the clean-up does not run after a
    // successful replacement.
    try {
        if (::fchmod(file.get(), 0600) != 0)
            fail("Could not set the mode of", temporary);
        writeAll(file.get(), value, temporary);
        // The bytes must reach the disk before the rename does; otherwise a crash could leave the
        // value's name on an incomplete file.
        if (::fsync(file.get()) != 0)
            fail("Could not write the value file", temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            fail("Could not replace the value file", target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Syncing the folder makes the rename itself last through a crash. Failures are ignored
    // because the new value is already in place and visible to readers.
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

bool KeyStore::hasKey(std::string_view key) const
{
    const std::optional<std::string> path = keyPath(mRoot, key);
    return path && isFolder(*path);
}

// Works in two passes that share seen: the listing gives order and spelling, then a directory scan
// adds the folders it does not name. Nothing is cached, so each call sees the current state of the
// disk.
std::vector<std::string> KeyStore::subkeys(std::string_view key) const
{
    std::vector<std::string> names;
    const std::optional<std::string> path = keyPath(mRoot, key);
    if (!path || !isFolder(*path))
        return names;
    std::set<std::string> seen; // encoded names
    const auto take = [&](const std::string& name) {
        const std::string encoded = encodeName(name);
        // Two lines can name one folder, for instance when it was removed and made again; the
        // first line then decides its place and spelling. A name with a backslash could not be a
        // single component and is skipped.
        if (!name.empty() && name.find('\\') == std::string::npos && !seen.count(encoded) &&
            isFolder(*path + "/" + encoded)) {
            seen.insert(encoded);
            names.push_back(name);
        }
    };
    if (const std::optional<std::string> listing = [&]() -> std::optional<std::string> {
            // The listing lives beside the values: read it as one.
            const std::string file = *path + "/" + kSubkeyList;
            const FileDescriptor in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (in.get() < 0)
                return std::nullopt;
            std::string text;
            char chunk[4096];
            for (;;) {
                const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
                if (n < 0 && errno == EINTR)
                    continue;
                // The end of the file and a read error both end here; the lines gathered so far
                // are still used, and the directory scan supplies the rest.
                if (n <= 0)
                    return text;
                text.append(chunk, static_cast<size_t>(n));
            }
        }()) {
        size_t start = 0;
        // Only text ended by a line break counts. A last line still being written is passed over,
        // and its folder is found by the scan below.
        for (size_t end = listing->find('\n'); end != std::string::npos; end = listing->find('\n', start)) {
            take(unescape(std::string_view(*listing).substr(start, end - start)));
            start = end + 1;
        }
    }
    // Folders without a line: their stored names, in directory order.
    if (DIR* directory = ::opendir(path->c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string stored = entry->d_name;
            // Leaves out values, the listing and temporary files. No subkey is lost by this, since
            // encodeName would write these first characters as "%3D", "%2B" and "%7E".
            if (stored == "." || stored == ".." || stored[0] == kValuePrefix || stored[0] == '+' || stored[0] == '~')
                continue;
            if (!seen.count(stored) && isFolder(*path + "/" + stored)) {
                const std::string name = unescape(stored);
                // Keeps only folders that a key can reach. A folder "Foo" made by hand encodes to
                // "foo", which is another path, so it is not reported.
                if (encodeName(name) == stored) {
                    seen.insert(stored);
                    names.push_back(name);
                }
            }
        }
        ::closedir(directory);
    }
    return names;
}

} // namespace platform::keystore
