// A module for the loading tests: one exported function with a known answer.
extern "C" __attribute__((visibility("default"))) int r27_test_module_answer() { return 42; }
