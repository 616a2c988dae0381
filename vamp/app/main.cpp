/*
 * Process entry point; vampHostMain's result becomes the exit code.
 */
#include "vamp/host/VampHost.h"

int main(int argc, char** argv) { return vamp::host::vampHostMain(argc, argv); }
