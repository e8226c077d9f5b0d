// A test binary's own file: its cases are in the test-code library it links
// whole (see mvn_add_test in tests/CMakeLists.txt), its main() in GoogleTest's.
