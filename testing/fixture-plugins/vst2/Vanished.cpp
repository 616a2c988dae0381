// A library that the "needs_vanished" fixture links and the loader cannot
// find: no run path leads to it.
extern "C" __attribute__((visibility("default"))) int vantorVanished() { return 0; }
