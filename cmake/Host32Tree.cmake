# The tree of VantorPluginHost32 (configured with VANTOR_HOST32_TREE and
# cmake/toolchain-m32.cmake): the libraries the plug-in host program needs
# and nothing else; no tests, no X11.
add_subdirectory(base/core)
add_subdirectory(dpi-hook)
add_subdirectory(platform/hostloop)
add_subdirectory(pluginhost/core)
add_subdirectory(pluginhost/vst2)
add_subdirectory(pluginhost/vst3)
add_subdirectory(pluginhost/host32)
