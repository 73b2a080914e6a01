#include <gtest/gtest.h>
TEST(SetupScreen, Placeholder) {}
