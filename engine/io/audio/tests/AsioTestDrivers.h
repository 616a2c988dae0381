// Simulated ASIO drivers for tests: a key store, a system directory and a
// driver file in a folder of the test's own, installed as the driver list's
// registry while the object lives. Model thread (the test's).
#pragma once

#include "engine/io/audio/asio/AsioDrivers.h"

#include "platform/asio/SimulatedDrivers.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace audiotest {

class AsioTestRegistry {
public:
    AsioTestRegistry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-asio-XXXXXX").string();
        mFolder = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        std::filesystem::create_directories(mFolder + "/system");
        platform::asio::SimulatedDrivers::reset();
        platform::asio::SimulatedDrivers::setDriverFile(mFolder + "/asio-drivers.conf");
        platform::asio::setSystemDirectory(mFolder + "/system");
        engine::asio::setRegistry(store());
    }
    ~AsioTestRegistry()
    {
        engine::asio::setRegistry(std::nullopt);
        platform::asio::SimulatedDrivers::reset();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    AsioTestRegistry(const AsioTestRegistry&) = delete;
    AsioTestRegistry& operator=(const AsioTestRegistry&) = delete;

    platform::keystore::KeyStore store() const { return platform::keystore::KeyStore(mFolder + "/keystore"); }
    const std::string& folder() const { return mFolder; }

    // A driver class added in code and registered under name, its file in
    // the system directory (or missing); the list is built again at its next
    // use.
    platform::asio::CLSID add(const std::string& name, const platform::asio::DriverSettings& settings,
                              const std::string& description = "", bool withFile = true)
    {
        platform::asio::CLSID clsid;
        clsid.data1 = 0x5A510000u + static_cast<uint32_t>(++mCount);
        clsid.data2 = 0x0A51;
        clsid.data3 = 0x7E57;
        platform::asio::SimulatedDrivers::add(clsid, settings);
        const std::string file = "driver" + std::to_string(mCount) + ".dll";
        if (withFile)
            std::ofstream(mFolder + "/system/" + file) << "simulated";
        platform::asio::registerDriver(store(), name, clsid, file, description);
        engine::asio::setRegistry(store());
        return clsid;
    }

    static std::string identifier(const platform::asio::CLSID& clsid)
    {
        return engine::asio::identifierOf(clsid).toStdString();
    }

private:
    std::string mFolder;
    int32_t mCount = 0;
};

} // namespace audiotest
