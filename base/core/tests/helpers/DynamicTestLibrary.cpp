// A tiny shared library the tests load at run time.
extern "C" __attribute__((visibility("default"))) int dynamicTestAnswer() { return 42; }
