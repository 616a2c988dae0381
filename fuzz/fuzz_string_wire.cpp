// libFuzzer target of the String wire format: the input is read as a
// sequence of Strings (each an int32 header, then ASCII bytes or UTF-16
// units) until it ends. Bad data must raise an exception of the base
// library's family. Every String that reads writes back to bytes that read
// to the same String and write to the same bytes again.
#include "base/core/io/InputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using base::core::String;

namespace {

std::vector<uint8_t> written(const String& text)
{
    std::vector<uint8_t> bytes;
    const base::core::SmartPtr<base::core::VectorOutputStream> out(new base::core::VectorOutputStream(bytes));
    out->writeString(text);
    out->flush();
    return bytes;
}

String readBack(const std::vector<uint8_t>& bytes)
{
    const base::core::SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    return in->readString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const base::core::SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    // Each String takes its four header bytes at least.
    for (size_t n = 0; n <= size / 4; ++n) {
        String text;
        try {
            in->readString(text);
        } catch (const base::core::Exception&) {
            return 0;
        }
        if (text.length() > static_cast<int32_t>(base::core::AbstractInputStream::MAXIMUM_STRING_UNITS))
            std::abort();
        const std::vector<uint8_t> once = written(text);
        const String again = readBack(once);
        if (again != text || written(again) != once)
            std::abort();
    }
    return 0;
}
