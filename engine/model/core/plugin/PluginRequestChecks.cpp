#include "engine/model/core/plugin/PluginRequestChecks.h"

#include <cstdio>

namespace zrv::core {

namespace {

bool isTokenCharacter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
}

// FNV-1a over the name's UTF-8 bytes.
uint32_t nameHash(const std::string& utf8)
{
    uint32_t hash = 2166136261u;
    for (unsigned char byte : utf8) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

std::string PluginRequestChecks::checkAbsolutePath(const base::core::String& path, const char* what)
{
    if (path.contains(U'\0'))
        return std::string(what) + " holds a NUL character";
    if (path.isEmpty() || path.charAt(0) != U'/')
        return std::string(what) + " is not an absolute path";
    if (path.toStdString().size() > kMaxPathBytes)
        return std::string(what) + " is longer than " + std::to_string(kMaxPathBytes) + " bytes";
    return {};
}

std::optional<std::string> PluginRequestChecks::sandboxGroupToken(const base::core::String& name)
{
    if (name.length() > kMaxGroupNameLength || name.contains(base::core::String("..")))
        return std::nullopt;
    bool token = static_cast<size_t>(name.length()) <= kMaxGroupTokenLength;
    for (char32_t c : name) {
        if (c < U' ' || c == U'/' || c == U'\\' || c == 0x7F)
            return std::nullopt;
        token = token && isTokenCharacter(c);
    }
    if (token)
        return name.toStdString();

    // Room for "-" and the eight hex digits.
    constexpr size_t kStemLength = kMaxGroupTokenLength - 9;
    std::string reduced;
    for (char32_t c : name) {
        if (reduced.size() == kStemLength)
            break;
        if (isTokenCharacter(c))
            reduced += static_cast<char>(c);
        else if (reduced.empty() || reduced.back() != '_')
            reduced += '_';
    }
    char suffix[10];
    std::snprintf(suffix, sizeof suffix, "-%08x", nameHash(name.toStdString()));
    return reduced + suffix;
}

bool PluginRequestChecks::isListedDebugAction(const base::core::String& name,
                                              std::span<const base::core::String> listed)
{
    for (const base::core::String& action : listed) {
        if (action == name)
            return true;
    }
    return false;
}

bool PluginRequestChecks::isX11WindowId(int64_t handle) { return handle > 0 && handle <= kMaxX11WindowId; }

} // namespace zrv::core
