// Registry reads on the file-backed key store: the predefined root keys of
// the original platform name the store's top-level keys.
#pragma once

#include "platform/keystore/KeyStore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ui::core_platform {

// The top-level key of a predefined root key value (HKEY_CURRENT_USER is
// 0x80000001 as a 32-bit value, and so on), or null for any other value.
const char* rootKeyName(int32_t rootKey);

// The string value as UTF-16 without its terminator, or nothing when the
// root key is not a predefined one, the key or value is missing, the stored
// bytes are not UTF-8, or the value with its terminator takes more than 1024
// bytes as UTF-16 (the original's read buffer).
std::optional<std::u16string> readRegistryString(const platform::keystore::KeyStore& store, int32_t rootKey,
                                                 const std::string& subKey, const std::string& valueName);

} // namespace ui::core_platform
