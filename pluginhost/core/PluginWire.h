// The primitives of the plug-in host protocol's bodies, over the base
// library's streams (little-endian on the host pipes): byte, bool (0 or 1,
// anything else fails with "Unexpected value for bool"), int32, int64, float,
// double and the String wire format (a null String goes as the empty one).
//
// Everything read here comes from outside (a plug-in host process, a plug-in
// or the engine peer). Counts are checked against the limits below before
// anything is built from them, and containers grow only as their entries
// arrive, so a body that announces more than it holds fails at its end
// having allocated no more than it carried. Every failure is an
// IOException; a reader that fails leaves nothing half built behind.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace pluginhost::wire {

inline constexpr int32_t MAXIMUM_PARAMETERS = 65535;
inline constexpr int32_t MAXIMUM_BUSES = 256;
inline constexpr int32_t MAXIMUM_CHANNELS_PER_BUS = 1024;
inline constexpr int32_t MAXIMUM_NOTIFICATIONS_PER_BATCH = 65536;
inline constexpr int32_t MAXIMUM_MENU_ITEMS = 4096;
// Remote-control pages of one plug-in and controls of one page: one per
// parameter at most.
inline constexpr int32_t MAXIMUM_REMOTE_CONTROL_PAGES = MAXIMUM_PARAMETERS;
inline constexpr int32_t MAXIMUM_REMOTE_CONTROLS = MAXIMUM_PARAMETERS;
// Programs, tags and values of parameters outside the list have no limit of
// their own beyond the int32 and the bytes that arrive.
inline constexpr int32_t UNLIMITED = INT32_MAX;
// UTF-16 units (code points outside the BMP count twice) or ASCII bytes.
inline constexpr int32_t MAXIMUM_STRING_UNITS = 1 << 20;

// An int32 count within 0 ... maximum; otherwise IOException "Invalid <what>:
// <count>" (a negative count) or "<what> <count> exceeds the limit of
// <maximum>".
int32_t readCount(base::core::AbstractInputStream& in, int32_t maximum, const char* what);

// Reads a count as readCount does and calls readOne that many times.
template <typename ReadOne>
void readEach(base::core::AbstractInputStream& in, int32_t maximum, const char* what, ReadOne&& readOne)
{
    const int32_t count = readCount(in, maximum, what);
    for (int32_t i = 0; i < count; ++i)
        readOne();
}

// Writes the int32 size of items, then writeOne of each.
template <typename Items, typename WriteOne>
void writeEach(base::core::OutputStream& out, const Items& items, WriteOne&& writeOne)
{
    out.writeInt32(static_cast<int32_t>(items.size()));
    for (const auto& item : items)
        writeOne(item);
}

// The String wire format with at most MAXIMUM_STRING_UNITS units; a longer
// header fails before any text is read.
void readString(base::core::AbstractInputStream& in, base::core::String& out);
base::core::String readString(base::core::AbstractInputStream& in);

// Typed reading and writing by overload, for bodies written as field lists.
inline void read(base::core::AbstractInputStream& in, int32_t& value) { value = in.readInt32(); }
inline void read(base::core::AbstractInputStream& in, int64_t& value) { value = in.readInt64(); }
inline void read(base::core::AbstractInputStream& in, double& value) { value = in.readDouble(); }
inline void read(base::core::AbstractInputStream& in, float& value) { value = in.readFloat(); }
inline void read(base::core::AbstractInputStream& in, bool& value) { value = in.readBool(); }
inline void read(base::core::AbstractInputStream& in, base::core::String& value) { readString(in, value); }
inline void write(base::core::OutputStream& out, int32_t value) { out.writeInt32(value); }
inline void write(base::core::OutputStream& out, int64_t value) { out.writeInt64(value); }
inline void write(base::core::OutputStream& out, double value) { out.writeDouble(value); }
inline void write(base::core::OutputStream& out, float value) { out.writeFloat(value); }
inline void write(base::core::OutputStream& out, bool value) { out.writeBool(value); }
inline void write(base::core::OutputStream& out, const base::core::String& value) { out.writeString(value); }

// Each field in order.
template <typename... Fields>
void readFields(base::core::AbstractInputStream& in, Fields&... fields)
{
    (read(in, fields), ...);
}
template <typename... Fields>
void writeFields(base::core::OutputStream& out, const Fields&... fields)
{
    (write(out, fields), ...);
}

} // namespace pluginhost::wire
