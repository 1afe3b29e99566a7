#include "tests/lib/lib_fixture.h"
TEST(LibMembers, Placeholder) {}
