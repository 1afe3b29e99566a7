#include "tests/lib/lib_fixture.h"
TEST(LibLink, Placeholder) {}
