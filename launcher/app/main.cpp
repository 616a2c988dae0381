// VantorStudio: the program the user starts.
#include "launcher/Launcher.h"

// The Java virtual machine in this process handles its own faults (null
// checks and safepoints are signals) and never frees much of its heap: a
// sanitizer build must leave both to it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_sigbus=0:report_signal_unsafe=0"; }
// The machine and its debugger agent synchronise with atomics of their own
// that the sanitizer cannot see.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjvm.so\nrace:libjdwp.so\nrace:libdt_socket.so\n";
}
#endif

int main(int argc, char* argv[]) { return launcher::launcherMain(argc, argv); }
