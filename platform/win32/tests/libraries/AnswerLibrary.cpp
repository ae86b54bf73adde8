// A library for the dynamic-library tests: one exported function.
extern "C" __attribute__((visibility("default"))) int Answer() {
    return 42;
}
