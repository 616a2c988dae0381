// The relative adjustments reported to the user interface, merged into runs
// until the engine-configuration client sends its next request.
//
// An ordered list of (relative control, amount) entries. Adding 0 does
// nothing; otherwise the amount joins the newest entry of the same control
// when that entry's amount has the same sign, and starts a new entry
// otherwise. The client flushes the buffer before every request it sends:
// one adjusted_from_engine per entry, in order, then the list is empty.
//
// One per client, made on first use and attached to it. Model thread (the
// client flushes it there, under its lock).
#pragma once

#include "ostrel/client/Client.h"

#include "base/core/object/Object.h"

#include <vector>

namespace zrv::engine_configuration {

class RelativeHardwareControl;

class EngineConfigurationRequestBuffer final : public ostrel::client::CustomBuffer {
public:
    struct Entry {
        base::core::SmartPtr<RelativeHardwareControl> control;
        double amount;
    };

    // Attached to the client (null: none; flush is then called by hand).
    explicit EngineConfigurationRequestBuffer(ostrel::client::Client* client);
    // Empties the list; the base detaches from the client.
    ~EngineConfigurationRequestBuffer() override;

    void add(RelativeHardwareControl* control, double amount);
    void flush() override;
    const std::vector<Entry>& getEntries() const noexcept { return mEntries; }

private:
    std::vector<Entry> mEntries;
};

} // namespace zrv::engine_configuration
