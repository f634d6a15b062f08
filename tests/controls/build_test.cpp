/*
 * Compiles the button header and registers one empty test.
 */
#include <gtest/gtest.h>
#include "controls/chameleonButton.h"
TEST(Stub, Nothing) {}
