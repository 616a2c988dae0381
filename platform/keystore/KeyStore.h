// A small file-backed key store: string values under hierarchical keys, the
// stand-in for the registry of the original platform.
//
// Layout under the store's root folder: every key component is a folder,
// every value a file "=" + its name, holding the value's UTF-8 bytes. Names
// are case-insensitive (ASCII letters fold to lower case) and are written
// with every byte outside [a-z0-9 _-] as "%XX", so no name can climb out of
// the store, hide a file or meet another name's file. Folders are made with
// mode 0700, values with mode 0600; a value is written to a temporary file
// that then replaces the old one, so a reader sees the old or the new value,
// never a part.
//
// Each key folder also lists its subkeys in the order they were first made,
// under their names as written (case kept), in the file "+keys" (a name of
// no encoded key or value): one line per subkey, appended once by the writer
// whose mkdir made the folder, with '%', line breaks and other control bytes
// escaped as "%XX".
//
// Any thread; several processes may read and write one store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::keystore {

class KeyStore {
public:
    explicit KeyStore(std::string rootFolder) : mRoot(std::move(rootFolder)) {}

    // The user's store: $XDG_CONFIG_HOME/vantor-studio/keystore, else
    // $HOME/.config/vantor-studio/keystore (the XDG base directories; a
    // relative XDG_CONFIG_HOME is ignored as they say).
    static KeyStore forUser();

    // key: components separated by '\\' (no empty component). Answers the
    // value, or nothing when the key, the value or the store is missing or
    // the value holds more than maxBytes bytes.
    std::optional<std::string> read(std::string_view key, std::string_view valueName, size_t maxBytes = 1 << 20) const;
    // Creates the key's folders as needed and replaces the value. Raises
    // base::core::IOException with the system's text.
    void write(std::string_view key, std::string_view valueName, std::string_view value) const;
    // Whether the key exists (it was written to, or is a parent of one).
    bool hasKey(std::string_view key) const;
    // The key's subkeys in the order they were made, as first written; a
    // listed subkey whose folder has gone is left out, and one made without
    // a listing (an interrupted write) comes last, under its stored name.
    // Empty for a missing or malformed key.
    std::vector<std::string> subkeys(std::string_view key) const;

    const std::string& root() const { return mRoot; }

private:
    std::string mRoot;
};

} // namespace platform::keystore
