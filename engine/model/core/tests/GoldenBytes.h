// Golden compact bytes typed by hand from the model's tables: a file of
// hexadecimal bytes ('#' starts a comment) and the hexadecimal text that a
// failed comparison shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zrv::core_test {

inline std::vector<uint8_t> golden(const char* name)
{
    std::ifstream in(std::string(VANTOR_TEST_DATA_DIR) + "/compact/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<uint8_t> bytes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word)
            bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

inline std::string hexOf(const std::vector<uint8_t>& bytes)
{
    std::string hex;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X ", b);
        hex += digits;
    }
    return hex;
}

} // namespace zrv::core_test
