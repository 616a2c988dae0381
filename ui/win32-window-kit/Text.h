// Text that other X clients hand over, as the UTF-16 of Java strings. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui::win32_window_kit {

// UTF-8 to UTF-16; a malformed sequence, a surrogate or a value above
// U+10FFFF becomes U+FFFD. NULs stay.
std::u16string utf8ToUtf16(std::string_view utf8);
// ISO 8859-1 (the STRING type) to UTF-16.
std::u16string latin1ToUtf16(std::string_view latin1);

// The local file paths of a text/uri-list: lines of "file:" URIs with an
// empty or "localhost" host, percent-decoded. Comments, other schemes,
// malformed escapes and paths holding NUL are skipped.
std::vector<std::string> filePathsOfUriList(std::string_view uriList);

} // namespace ui::win32_window_kit
