/*
 * Binds the JACK client library's functions by name: two tables built from the header's macro
 * lists pair each symbol with a setter for its JackApi member, and onLoaded walks both. renamePort
 * and freePortList then pick their call by whether the optional member is null.
 */
#include "engine/io/audio/jack/JackDynamicLibrary.h"

#include <cstdlib>
#include <dlfcn.h>
#include <iterator>

namespace zrv::preferences {

namespace {

// One entry of the table: the symbol's name and the member it binds.
struct Entry {
    const char* name;
    void (*bind)(JackApi& api, void* address);
};

// The symbols come from dlsym as object pointers; POSIX makes the
// conversion to a function pointer exact.
template <typename F>
F asFunction(void* address)
{
    return reinterpret_cast<F>(address);
}

// One name yields both the symbol string and the member, so the two cannot drift apart.
#define VANTOR_JACK_ENTRY(name) {#name, [](JackApi& api, void* a) { api.name = asFunction<decltype(api.name)>(a); }},
const Entry kRequired[] = {VANTOR_JACK_REQUIRED_ENTRIES(VANTOR_JACK_ENTRY) VANTOR_JACK_REALTIME_ENTRIES(
    VANTOR_JACK_ENTRY) VANTOR_JACK_ENTRY(jack_port_set_name) VANTOR_JACK_ENTRY(jack_port_get_total_latency)};
const Entry kOptional[] = {VANTOR_JACK_OPTIONAL_ENTRIES(VANTOR_JACK_ENTRY)};
#undef VANTOR_JACK_ENTRY

} // namespace

// 27 listed, 4 real-time and 2 written-out entries make 33.
const int JackDynamicLibrary::kRequiredCount = static_cast<int>(std::size(kRequired));

JackDynamicLibrary& JackDynamicLibrary::process()
{
    // Constructed once, even with concurrent first callers, and never deleted; load() is not
    // called here.
    static JackDynamicLibrary* const library = [] {
        auto* made = new JackDynamicLibrary();
        made->incrementRefCount(); // kept for the process
        return made;
    }();
    return *library;
}

void JackDynamicLibrary::onLoaded()
{
    // Filled aside and copied last, so a missing required symbol leaves mApi as it was.
    JackApi bound;
    for (const Entry& entry : kRequired)
        entry.bind(bound, getSymbol(entry.name));
    for (const Entry& entry : kOptional) {
        dlerror();
        // Bypasses getSymbol, which would fail the load; an absent name leaves its member null.
        if (void* address = dlsym(getHandle(), entry.name))
            entry.bind(bound, address);
    }
    mApi = bound;
}

int JackDynamicLibrary::renamePort(jack_client_t* client, jack_port_t* port, const char* name) const
{
    if (mApi.jack_port_rename != nullptr)
        return mApi.jack_port_rename(client, port, name);
    return mApi.jack_port_set_name(port, name);
}

void JackDynamicLibrary::freePortList(const char** ports) const
{
    if (ports == nullptr)
        return;
    if (mApi.jack_free != nullptr)
        mApi.jack_free(static_cast<void*>(ports));
    else
        std::free(static_cast<void*>(ports));
}

} // namespace zrv::preferences
