// The analysis host's configuration: key=value lines.
//
// Lines are separated by line feeds; one trailing carriage return is
// dropped; a line is split at its first '=' (the value may hold more);
// nothing is trimmed and keys are case-sensitive; lines without '=' are
// ignored; a key that comes again replaces its value. Keys and values are
// UTF-8 (a byte-order mark is part of the first key).
#pragma once

#include "base/core/io/OutputStream.h"
#include "base/core/text/String.h"

#include <map>
#include <string_view>

namespace vamp::host {

class VampHostConfiguration {
public:
    // Writes "Reading configuration file...", reads the file, writes "Done."
    // and answers true; false when the file cannot be opened. Invalid UTF-8
    // raises TextDecodingException (an IOException).
    bool readConfigurationFile(const base::core::String& path, base::core::OutputStream& console);

    // Adds the settings of a configuration text.
    void parse(std::string_view text);

    // The value stored for key. A missing key raises IOException
    // "Mandatory setting 'KEY' missing." when mandatory, else answers the
    // empty text; an empty value counts as present.
    base::core::String getConfigurationSetting(const base::core::String& key, bool mandatory) const;

    const std::map<base::core::String, base::core::String>& settings() const noexcept { return mSettings; }

private:
    std::map<base::core::String, base::core::String> mSettings;
};

} // namespace vamp::host
