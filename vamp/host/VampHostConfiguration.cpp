/*
 * Loads key=value text into a map and answers lookups from it. readConfigurationFile gathers the
 * whole file before calling parse, so a line may span two reads, and getConfigurationSetting sees
 * whatever parse has stored so far.
 */
#include "vamp/host/VampHostConfiguration.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include <string>

namespace vamp::host {

using base::core::String;

bool VampHostConfiguration::readConfigurationFile(const String& path, base::core::OutputStream& console)
{
    console.writeLine("Reading configuration file...");
    base::core::SmartPtr<base::core::FileInputStream> in;
    try {
        in = base::core::FileInputStream::open(path);
    } catch (const base::core::IOException&) {
        // Only a failed open answers false; an exception while reading or parsing goes on to the
        // caller.
        return false;
    }
    std::string text;
    char buffer[4096];
    while (const size_t n = in->read(buffer, sizeof buffer))
        text.append(buffer, n);
    in->close();
    parse(text);
    console.writeLine("Done.");
    return true;
}

void VampHostConfiguration::parse(std::string_view text)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a further line feed end is npos and substr takes all the rest, so an
        // unterminated last line still counts.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // "a=b=c" stores "b=c" under "a".
        mSettings.insert_or_assign(String(line.substr(0, equals)), String(line.substr(equals + 1)));
    }
}

String VampHostConfiguration::getConfigurationSetting(const String& key, bool mandatory) const
{
    const auto found = mSettings.find(key);
    if (found != mSettings.end())
        return found->second;
    if (mandatory)
        throw base::core::IOException(String("Mandatory setting '") + key + String("' missing."));
    return String();
}

} // namespace vamp::host
