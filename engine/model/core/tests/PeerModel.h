// The stand-in peer's model of the core modules and the core test module,
// for the tests that serve documents through the link.
#pragma once

#include "testing/model/CoreModel.h"

#include "standin/zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/registry/Model.h"

namespace zrv::core_test {

inline ostrel::core::Model* peerModel()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        standin::addCoreModules(m.get());
        ostrel::core::addNewModule<standin::zrv::core_test::ZorvaCoreTestModule>(m.get());
        return m;
    }();
    return model.get();
}

} // namespace zrv::core_test
