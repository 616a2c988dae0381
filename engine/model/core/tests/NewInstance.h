// New bound instances of model classes for the core model's tests.
#pragma once

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include <gtest/gtest.h>

namespace zrv::core_test {

// A new instance of the class, as T, with its relationships bound; a test
// failure and null when the class makes no T.
template <typename T>
base::core::SmartPtr<T> make(ostrel::core::ClassDefinition* cls)
{
    const base::core::SmartPtr<ostrel::core::ModelObject> object(cls->createInstance());
    const base::core::SmartPtr<T> typed(dynamic_cast<T*>(object.get()));
    EXPECT_NE(typed, nullptr) << cls->getQualifiedName().toStdString();
    if (typed)
        typed->bindRelationships();
    return typed;
}

} // namespace zrv::core_test
