// textcodec FROM TO: re-encodes standard input onto standard output.
// Encodings: ascii, safe-ascii, extended-ascii, latin1, utf8, utf16le,
// utf16be, utf32le, utf32be.
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/text/TextEncoding.h"

#include <cstring>
#include <unistd.h>

using namespace base::core;

namespace {
// Names must match exactly, including case; an unknown one gives null. The table holds references,
// so the returned address is that of the encoding itself and not of the local table.
const TextEncoding* encodingNamed(const char* name)
{
    struct Entry {
        const char* name;
        const TextEncoding& encoding;
    };
    const Entry table[] = {
        {"ascii", TextEncoding::ascii()},
        {"safe-ascii", TextEncoding::safeAscii()},
        {"extended-ascii", TextEncoding::extendedAscii()},
        {"latin1", TextEncoding::latin1()},
        {"utf8", TextEncoding::utf8()},
        {"utf16le", TextEncoding::utf16LE()},
        {"utf16be", TextEncoding::utf16BE()},
        {"utf32le", TextEncoding::utf32LE()},
        {"utf32be", TextEncoding::utf32BE()},
    };
    for (const Entry& e : table) {
        if (std::strcmp(e.name, name) == 0)
            return &e.encoding;
    }
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    // With a wrong number of arguments argv is not looked up, and both stay null, so that case and
    // an unknown name share the usage message.
    const TextEncoding* from = argc == 3 ? encodingNamed(argv[1]) : nullptr;
    const TextEncoding* to = argc == 3 ? encodingNamed(argv[2]) : nullptr;
    if (!from || !to) {
        getErrorStream().println("Usage: textcodec FROM TO (ascii, safe-ascii, extended-ascii, latin1, utf8, "
                                 "utf16le, utf16be, utf32le, utf32be)");
        return 2;
    }
    try {
        SmartPtr<AbstractInputStream> in(
            new BufferedInputStream(SmartPtr<AbstractInputStream>(new StdInputStream(STDIN_FILENO)), 65536));
        SmartPtr<OutputStream> raw(new StdOutputStream(STDOUT_FILENO, true));
        BufferedOutputStream out(raw, 65536);
        for (;;) {
            DecodedChar d;
            try {
                // The end of the input leaves the loop normally; other exceptions pass to the
                // outer handler and end with status 1.
                d = from->decodeChar(*in);
            } catch (const EOSException&) {
                break;
            }
            to->encodeChar(d.first, out);
            // One decoding step can yield two characters. The second counts only when extra is set
            // and must follow the first.
            if (d.extra)
                to->encodeChar(d.second, out);
        }
        // Flushed inside the try, so a failure to write the last buffered bytes is still reported.
        out.flush();
    } catch (const Exception& e) {
        getErrorStream().println(String("textcodec: ") + e.getMessage());
        return 1;
    }
    return 0;
}
