// Reading a document's JSON text into the engine's model of the tests, as
// the object of the class the test expects, or its refusal for a missing
// member.
#pragma once

#include "engine/model/core/tests/model/TestModel.h"

#include "testing/peer/Documents.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace zrv::core_test {

// The object read from the text; null, and a failed expectation, when the
// text does not read or reads as another class.
template <typename T>
base::core::SmartPtr<T> readAs(const std::string& text)
{
    base::core::SmartPtr<ostrel::core::ModelObject> object;
    try {
        object = standin::readJSON(text, testModel());
    } catch (const base::core::Exception& e) {
        ADD_FAILURE() << e.getMessage().toStdString();
        return nullptr;
    }
    const base::core::SmartPtr<T> typed(dynamic_cast<T*>(object.get()));
    EXPECT_NE(typed, nullptr) << "read as " << object->getClassDefinition()->getQualifiedName().toStdString();
    return typed;
}

// The text is refused for a missing required member, with message in the
// exception's text.
inline void expectMissingMember(const std::string& text, const std::string& message)
{
    try {
        standin::readJSON(text, testModel());
        ADD_FAILURE() << "read";
    } catch (const ostrel::core::MissingPropertyException& e) {
        EXPECT_NE(e.getMessage().toStdString().find(message), std::string::npos) << e.getMessage().toStdString();
    }
}

} // namespace zrv::core_test
