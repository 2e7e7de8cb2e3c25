// The fixture builders of the element tests, built into this test program
// as well.
#include "core/MeshFixtures.cpp"
