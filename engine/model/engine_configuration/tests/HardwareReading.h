// An engine configuration read from the hardware documents in the engine's
// classes, and its mappings, for the tests without a link.
#pragma once

#include "EngineConfigurationModels.h"
#include "HardwareDocuments.h"

#include "engine/model/engine_configuration/DirectMidiInputMappings.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"

#include "testing/peer/Documents.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hwtest {

// Read errors of type base::core::Exception don't leave this function: they become a test failure
// and a null result, so a caller has to check the pointer before passing it to mappingsOf, which
// dereferences it.
inline base::core::SmartPtr<zrv::engine_configuration::EngineConfiguration>
readDocument(const std::vector<std::string>& mappings, int32_t inputId = 0)
{
    using zrv::engine_configuration::EngineConfiguration;
    base::core::SmartPtr<ostrel::core::ModelObject> read;
    try {
        read = standin::readJSON(document(mappings, inputId), engconftest::engineModel());
    } catch (const base::core::Exception& e) {
        ADD_FAILURE() << e.getMessage().toStdString();
    }
    // The cast gives null both when reading failed and when the document's root is of another
    // class, so a failed read records two failures.
    base::core::SmartPtr<EngineConfiguration> configuration(dynamic_cast<EngineConfiguration*>(read.get()));
    // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value.
    EXPECT_NE(configuration, nullptr);
    return configuration;
}

inline zrv::engine_configuration::DirectMidiInputMappings*
mappingsOf(zrv::engine_configuration::EngineConfiguration* configuration)
{
    return configuration->getDirectMidiInputMappings(0);
}

inline zrv::engine_configuration::DirectMidiInputMapping*
mappingOf(zrv::engine_configuration::EngineConfiguration* configuration, uint64_t index = 0)
{
    return mappingsOf(configuration)->getMapping(index);
}

} // namespace hwtest
