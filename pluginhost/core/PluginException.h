// The failure of a plug-in host operation (message and cause as in
// base::core::Exception), and the two failures of a plug-in loader that the
// engine tells apart by getErrorKind: 0 any failure, 1 a file without a
// plug-in entry point, 2 a library built for another processor.
#pragma once

#include "base/core/object/Exception.h"

#include <cstdint>

namespace pluginhost {

class PluginException : public base::core::Exception {
public:
    static constexpr int32_t KIND_PLUGIN = 0;
    static constexpr int32_t KIND_NOT_A_PLUGIN = 1;
    static constexpr int32_t KIND_WRONG_ARCHITECTURE = 2;

    explicit PluginException(const base::core::String& message, const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    PluginException(const base::core::String& message, const base::core::Exception& cause) : Exception(message, &cause)
    {
    }
    PluginException(const PluginException&) = default;
    BASE_EXCEPTION_CLONE(PluginException)

    virtual int32_t getErrorKind() const { return KIND_PLUGIN; }
};

class NotAPluginException final : public PluginException {
public:
    NotAPluginException() : PluginException(base::core::String("Not a plug-in file")) {}
    NotAPluginException(const NotAPluginException&) = default;
    BASE_EXCEPTION_CLONE(NotAPluginException)

    int32_t getErrorKind() const override { return KIND_NOT_A_PLUGIN; }
};

class WrongPluginArchitectureException final : public PluginException {
public:
    WrongPluginArchitectureException() : PluginException(base::core::String("Wrong architecture")) {}
    WrongPluginArchitectureException(const WrongPluginArchitectureException&) = default;
    BASE_EXCEPTION_CLONE(WrongPluginArchitectureException)

    int32_t getErrorKind() const override { return KIND_WRONG_ARCHITECTURE; }
};

} // namespace pluginhost
