#include <gtest/gtest.h>
TEST(Client, Placeholder) {}
