// VantorPluginHost64 / VantorPluginHost32: the plug-in host program.
#include "pluginhost/host32/HostMain.h"

#if VANTOR_HOST_EDITORS
#include "pluginhost/x11/X11PluginWindow.h"
#endif

int main(int argc, char** argv)
{
#if VANTOR_HOST_EDITORS
    // Runs before pluginHostMain, so the X11 plug-in window support is installed by the time the
    // host starts.
    pluginhost::x11::X11PluginWindow::install();
#endif
    return pluginhost::host32::pluginHostMain(argc, argv);
}
