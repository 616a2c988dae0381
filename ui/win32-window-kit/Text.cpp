/*
 * Converts bytes from other X clients to UTF-16 and extracts local paths from URI lists. The two
 * converters are independent of each other and never fail: bad UTF-8 turns into replacement
 * characters. The URI list is cut into lines, each filtered by scheme and host before
 * percentDecoded runs on its path, and an unusable line is dropped without affecting the rest.
 */
#include "ui/win32-window-kit/Text.h"

#include <cstdint>
#include <optional>

namespace ui::win32_window_kit {

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes, the densest being one
    // unit per byte.
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* end = p + utf8.size();
    while (p < end) {
        const uint8_t lead = *p;
        int length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++p;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
            // The smallest value that needs this length; anything below it is an overlong form. C0
            // 80 decodes to 0, which is under 0x80, and is rejected.
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
            minimum = 0x10000;
        }
        // Counts the lead and the continuation bytes that really follow. A malformed sequence
        // skips just these, so E2 82 41 gives one U+FFFD and then "A". A stray continuation byte
        // has length 0 and is skipped alone.
        int taken = 1;
        while (length && taken < length && p + taken < end && (p[taken] & 0xC0) == 0x80)
            c = (c << 6) | (p[taken++] & 0x3F);
        if (!length || taken < length || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            p += taken;
            continue;
        }
        p += length;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::u16string latin1ToUtf16(std::string_view latin1)
{
    std::u16string out;
    out.reserve(latin1.size());
    // The cast to uint8_t matters where char is signed: 0xE9 would otherwise widen to 0xFFE9.
    for (const char c : latin1)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape cut short by the end, such as "%4", rejects the whole text rather than being
        // kept literally.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

} // namespace

std::vector<std::string> filePathsOfUriList(std::string_view uriList)
{
    std::vector<std::string> paths;
    while (!uriList.empty()) {
        const size_t eol = uriList.find('\n');
        std::string_view line = uriList.substr(0, eol);
        uriList = eol == std::string_view::npos ? std::string_view() : uriList.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || line.substr(0, 5) != "file:")
            continue;
        std::string_view rest = line.substr(5);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            const size_t slash = rest.find('/');
            if (slash == std::string_view::npos)
                continue;
            const std::string_view host = rest.substr(0, slash);
            if (!host.empty() && host != "localhost")
                continue;
            rest.remove_prefix(slash);
        }
        if (rest.empty() || rest.front() != '/')
            continue;
        // Decoded only after the host is split off, so an escaped slash cannot move that boundary.
        // The NUL test follows because "%00" becomes a NUL only here.
        const std::optional<std::string> path = percentDecoded(rest);
        if (path && path->find('\0') == std::string::npos)
            paths.push_back(*path);
    }
    return paths;
}

} // namespace ui::win32_window_kit
