/*
 * Checks that the shared test fixture yields a loaded filter.
 */
#include "support/filter_fixture.h"

TEST(Smoke, LoadsTheFilter) { ASSERT_TRUE(Filter()); }
