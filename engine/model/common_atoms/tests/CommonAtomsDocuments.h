// What the common-atoms tests share: the engine's model of the tests (the
// core test model with zorva_common_atoms registered in it) and
// testing/data/common-atoms-model.json, a test holder of one object of
// every concrete class of the module, defaults left out: 131 held
// objects in registration order (the buffer writer before its reader, whose
// reference reaches back), the lookup-table row and cell inside the indexed
// lookup table, the preview session inside the sampler resource component.
#pragma once

#include "engine/model/common_atoms/CommonAtomsModule.h"
#include "engine/model/core/tests/model/TestModel.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core_test/TestHolder.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace zrv::common_atoms_test {

// The core test model with the common atoms registered. Any thread.
inline ostrel::core::Model* atomsModel()
{
    static ostrel::core::Model* const model = [] {
        ostrel::core::Model* m = zrv::core_test::testModel();
        zrv::common_atoms::registerCommonAtomsModule(*m);
        return m;
    }();
    return model;
}

inline zrv::common_atoms::ZorvaCommonAtomsModule* atoms()
{
    atomsModel();
    return zrv::common_atoms::ZorvaCommonAtomsModule::instance();
}

inline std::string atomsDocument()
{
    std::ifstream in(VANTOR_DOCUMENTS_DIR "/common-atoms-model.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr uint64_t kHeldCount = 131;

// The holder's object of the class (by key), or null.
template <typename T>
T* heldOf(ostrel::core::ModelObject* root, const char* key)
{
    auto* holder = dynamic_cast<zrv::core_test::TestHolder*>(root);
    if (holder == nullptr)
        return nullptr;
    for (uint64_t i = 0; i < holder->getObjectCount(); ++i) {
        ostrel::core::ModelObject* object = holder->getObject(i);
        if (object->getClassDefinition()->getName().toStdString() == key)
            return dynamic_cast<T*>(object);
    }
    return nullptr;
}

// Object ids of the document.
namespace ids {
constexpr int32_t kPolyVoice = 24, kIndexedTable = 54, kPlaceholder = 59, kMonoVoice = 78, kReader = 80;
constexpr int32_t kWriter = 79, kDataArray = 119, kTresk = 127;
} // namespace ids

} // namespace zrv::common_atoms_test
