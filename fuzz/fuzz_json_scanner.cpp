// libFuzzer target of the JSON scanner: the input is UTF-8 text, cut into
// tokens up to the end of the stream, with marks set, reset and released as
// the JSON reader sets them. Bad text must raise an exception of the base
// library's family; anything else that escapes, a crash, a hang, a leak or a
// sanitizer report is a finding.
#include "base/json_scanner/JSONScanner.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using base::json_scanner::JSONScanner;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const base::core::SmartPtr<base::core::VectorInputStream> in(
        new base::core::VectorInputStream(bytes, &base::core::TextEncoding::utf8()));
    try {
        const base::core::SmartPtr<JSONScanner> scanner(new JSONScanner(*in));
        // Every token takes at least one character, so the text bounds the
        // count; the end of stream repeats.
        for (size_t n = 0; n <= size + 1; ++n) {
            JSONScanner::Token* token = scanner->getCurrentToken();
            if (!token)
                std::abort();
            if (dynamic_cast<JSONScanner::EOSToken*>(token))
                return 0;
            // A look-ahead of two tokens after each opening brace, as the
            // reader's type tests do.
            if (dynamic_cast<JSONScanner::OpenBraceToken*>(token)) {
                const base::core::SmartPtr<JSONScanner::Token> marked(token);
                scanner->mark();
                scanner->next();
                scanner->next();
                scanner->reset();
                if (scanner->getCurrentToken() != marked.get())
                    std::abort();
            }
            scanner->next();
        }
        std::abort(); // more tokens than characters
    } catch (const base::core::Exception&) {
    }
    return 0;
}
