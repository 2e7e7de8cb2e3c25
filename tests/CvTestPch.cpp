// The source that builds the test programs' precompiled header: the header
// itself is the whole content (tests/CMakeLists.txt).
