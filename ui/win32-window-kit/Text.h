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
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. NULs stay.
std::string utf16ToUtf8(std::u16string_view utf16);

// The local file paths of a text/uri-list: lines of "file:" URIs with an
// empty or "localhost" host, percent-decoded. Comments, other schemes,
// malformed escapes and paths holding NUL are skipped.
std::vector<std::string> filePathsOfUriList(std::string_view uriList);
// A text/uri-list of "file://" URIs, one a CRLF-ended line, for absolute
// paths (others are skipped); bytes outside the unreserved set and '/' are
// percent-encoded.
std::string uriListOfPaths(const std::vector<std::string>& paths);
// The paths of a NUL-separated list (a final NUL or two end it; empty
// entries are skipped).
std::vector<std::u16string> splitAtNuls(std::u16string_view list);

} // namespace ui::win32_window_kit
