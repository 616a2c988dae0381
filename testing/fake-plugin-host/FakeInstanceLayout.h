// The buses of every fake-plugin-host instance, as the host writes them in
// its create replies and as the tests read them back: one stereo bus "In"
// (channels 0 and 1) and one stereo bus "Out", no note ports, latency 0.
#pragma once

#include "base/core/io/OutputStream.h"
#include "base/core/text/String.h"

namespace standin {

inline void writeFakeInstanceIOState(base::core::OutputStream& out)
{
    for (const char* name : {"In", "Out"}) {
        out.writeInt32(1);
        out.writeString(base::core::String(name));
        out.writeInt32(2);
        out.writeInt32(0);
        out.writeInt32(1);
    }
    out.writeBool(false);
    out.writeBool(false);
    out.writeInt32(0);
}

} // namespace standin
