// A library without the app's entry, for the host's tests.
extern "C" __attribute__((visibility("default"))) int velmor_not_the_entry() { return 0; }
