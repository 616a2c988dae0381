// Test helper: the client end of a named pipe pair. Reads little-endian
// int32 values and answers each one doubled until the value 0 arrives, then
// waits to be killed when asked to ("hang").
#include "base/core/io/Streams.h"
#include "base/core/ipc/NamedPipe.h"
#include "base/core/object/Exception.h"

#include <cstring>
#include <unistd.h>

using namespace base::core;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const String name(argv[1]);
    try {
        const int in = NamedPipe::openClientEnd(name, true);
        const int out = NamedPipe::openClientEnd(name, false);
        SmartPtr<AbstractInputStream> input(
            new BufferedInputStream(SmartPtr<AbstractInputStream>(new NamedPipeInputStream(in, false)), 65536));
        SmartPtr<OutputStream> output(
            new BufferedOutputStream(SmartPtr<OutputStream>(new NamedPipeOutputStream(out, false)), 65536));
        for (int32_t v; (v = input->readInt32()) != 0;) {
            output->writeInt32(v * 2);
            output->flush();
        }
        output->writeString(String("bye \xC3\xA9"));
        output->flush();
        if (argc > 2 && std::strcmp(argv[2], "hang") == 0)
            pause();
    } catch (const Exception& e) {
        getErrorStream().println(e.getMessage());
        return 1;
    }
    return 0;
}
