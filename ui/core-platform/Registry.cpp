/*
 * Turns a 32-bit root key value into the name of a top-level key in the store, then reads a string
 * value below it as UTF-16. Each failure on the way ends in the same empty optional, so a caller
 * cannot tell a missing value from an oversized one.
 */
#include "ui/core-platform/Registry.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

namespace ui::core_platform {

namespace {
constexpr size_t kBufferBytes = 1024;
}

const char* rootKeyName(int32_t rootKey)
{
    switch (static_cast<uint32_t>(rootKey)) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    case 0x80000005u: return "HKEY_CURRENT_CONFIG";
    default: return nullptr;
    }
}

std::optional<std::u16string> readRegistryString(const platform::keystore::KeyStore& store, int32_t rootKey,
                                                 const std::string& subKey, const std::string& valueName)
{
    const char* root = rootKeyName(rootKey);
    if (!root)
        return std::nullopt;
    // An empty subKey names the root itself, so no trailing backslash is added.
    const std::string key = subKey.empty() ? std::string(root) : std::string(root) + "\\" + subKey;
    // A value that fits has at most 511 UTF-16 units, each at most 3 UTF-8
    // bytes: this cap reads every one of them.
    const std::optional<std::string> stored = store.read(key, valueName, 3 * kBufferBytes);
    if (!stored)
        return std::nullopt;
    std::u16string text;
    try {
        text = base::core::String(*stored).toWideString();
    } catch (const base::core::Exception&) {
        return std::nullopt;
    }
    // The added unit is the terminator: 511 units give 1024 bytes and pass, 512 give 1026 and are
    // refused.
    if ((text.size() + 1) * 2 > kBufferBytes)
        return std::nullopt;
    return text;
}

} // namespace ui::core_platform
