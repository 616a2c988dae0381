// The JACK client library, loaded at run time ("libjack.so.0") and bound to
// its published C interface.
//
// Loading resolves every required entry point from one table; a missing one
// fails the load with the base library's missing-symbol IOException and the
// library counts as not loaded. jack_port_rename and jack_free are optional:
// renaming falls back to jack_port_set_name (which works on jackd2 but logs
// a deprecation line), freeing a port list to free().
//
// One thread at a time loads (the model thread); once loaded, the table is
// read from any thread, JACK's real-time thread included.
#pragma once

#include "base/core/system/DynamicLibrary.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include <jack/jack.h>
#include <jack/thread.h>
#include <jack/transport.h>

namespace zrv::preferences {

// X(name): the required entry points, each member typed as its declaration
// in the client library's headers. The two that JACK marks deprecated carry
// their types written out (naming them would warn).
#define VANTOR_JACK_REQUIRED_ENTRIES(X)                                                                                \
    X(jack_get_version_string)                                                                                         \
    X(jack_client_open)                                                                                                \
    X(jack_client_close)                                                                                               \
    X(jack_get_sample_rate)                                                                                            \
    X(jack_get_buffer_size)                                                                                            \
    X(jack_port_register)                                                                                              \
    X(jack_port_unregister)                                                                                            \
    X(jack_connect)                                                                                                    \
    X(jack_disconnect)                                                                                                 \
    X(jack_port_name)                                                                                                  \
    X(jack_get_ports)                                                                                                  \
    X(jack_port_by_name)                                                                                               \
    X(jack_port_get_latency_range)                                                                                     \
    X(jack_set_latency_callback)                                                                                       \
    X(jack_port_flags)                                                                                                 \
    X(jack_set_process_callback)                                                                                       \
    X(jack_activate)                                                                                                   \
    X(jack_deactivate)                                                                                                 \
    X(jack_set_timebase_callback)                                                                                      \
    X(jack_release_timebase)                                                                                           \
    X(jack_set_sync_callback)                                                                                          \
    X(jack_set_port_registration_callback)                                                                             \
    X(jack_set_buffer_size_callback)                                                                                   \
    X(jack_set_sample_rate_callback)                                                                                   \
    X(jack_on_shutdown)                                                                                                \
    X(jack_frames_to_time)                                                                                             \
    X(jack_client_real_time_priority)

// The required entry points that the audio thread calls, typed as their
// declarations and marked non-blocking (JACK documents them as real-time
// safe).
#define VANTOR_JACK_REALTIME_ENTRIES(X)                                                                                \
    X(jack_port_get_buffer)                                                                                            \
    X(jack_transport_start)                                                                                            \
    X(jack_transport_stop)                                                                                             \
    X(jack_transport_query)

#define VANTOR_JACK_OPTIONAL_ENTRIES(X)                                                                                \
    X(jack_port_rename)                                                                                                \
    X(jack_free)

// F, a pointer to a function, marked non-blocking.
template <typename F>
struct NonblockingEntry;
template <typename R, typename... A>
struct NonblockingEntry<R (*)(A...)> {
    using type = R (*)(A...) VANTOR_NONBLOCKING;
};

// The bound entry points; null before a successful load (and for a missing
// optional one).
struct JackApi {
#define VANTOR_JACK_MEMBER(name) decltype(&::name) name = nullptr;
#define VANTOR_JACK_REALTIME_MEMBER(name) NonblockingEntry<decltype(&::name)>::type name = nullptr;
    VANTOR_JACK_REQUIRED_ENTRIES(VANTOR_JACK_MEMBER)
    VANTOR_JACK_REALTIME_ENTRIES(VANTOR_JACK_REALTIME_MEMBER)
    VANTOR_JACK_OPTIONAL_ENTRIES(VANTOR_JACK_MEMBER)
#undef VANTOR_JACK_REALTIME_MEMBER
#undef VANTOR_JACK_MEMBER
    int (*jack_port_set_name)(jack_port_t* port, const char* name) = nullptr;
    jack_nframes_t (*jack_port_get_total_latency)(jack_client_t* client, jack_port_t* port) = nullptr;
};

class JackDynamicLibrary : public base::core::DynamicLibrary {
public:
    static constexpr const char* kFileName = "libjack.so.0";
    // The number of required entry points.
    static const int kRequiredCount;

    explicit JackDynamicLibrary(const base::core::String& path = base::core::String(kFileName)) : mPath(path) {}

    // The process-wide library of kFileName, loaded on its first use and kept
    // for the process.
    static JackDynamicLibrary& process();

    // Loads the file given at construction (see DynamicLibrary::load).
    void load() { DynamicLibrary::load(mPath); }
    const base::core::String& getPath() const { return mPath; }
    const JackApi& api() const noexcept VANTOR_NONBLOCKING { return mApi; }

    // Renames a port: jack_port_rename when the library has it, else
    // jack_port_set_name. Model thread.
    int renamePort(jack_client_t* client, jack_port_t* port, const char* name) const;
    // Frees a port list from jack_get_ports (null is fine).
    void freePortList(const char** ports) const;

protected:
    void onLoaded() override;

private:
    base::core::String mPath;
    JackApi mApi;
};

} // namespace zrv::preferences
