#include "base/core/Boxed.h"
#include "gtest/gtest.h"
TEST(Object, Placeholder) { base::core::SmartPtr<base::core::Int32> p(new base::core::Int32(3)); EXPECT_EQ(p->getRefCount(), 1); }
