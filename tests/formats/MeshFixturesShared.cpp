// The shared mesh fixtures, built into this test program.
#include "core/MeshFixtures.cpp"
