/*
 * Cuts device buffer sizes into engine blocks and filters the sizes and rates a device offers. The
 * size filter and the throwing chooser both rely on findSubBlockSize, so a size is accepted only
 * if it can also be opened.
 */
#include "engine/io/audio/BlockSizes.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace engine {

namespace {

constexpr int32_t kMaxDivisor = 15;
constexpr int32_t kMaxAcceptedBlock = 2048;
constexpr int32_t kPreferredFloor = 256;

bool isAccepted(int32_t size) noexcept
{
    if (size < kMinEngineBlock || size > kMaxAcceptedBlock)
        return false;
    // 2048 passes because it splits into 2 x 1024, while 1031 is prime and is refused.
    return size <= kMaxEngineBlock || findSubBlockSize(size) != 0;
}

} // namespace

int32_t findSubBlockSize(int32_t deviceBlockSize) noexcept
{
    // Counting the divisor upwards finds the largest fitting block: 1536 is too large whole, so it
    // becomes 2 x 768. Sizes below 32, including 0, end with 0.
    for (int32_t i = 1; i <= kMaxDivisor; ++i) {
        if (deviceBlockSize % i != 0)
            continue;
        const int32_t block = deviceBlockSize / i;
        if (block >= kMinEngineBlock && block <= kMaxEngineBlock)
            return block;
    }
    return 0;
}

int32_t chooseInternalBlockSize(int32_t deviceBlockSize)
{
    const int32_t block = findSubBlockSize(deviceBlockSize);
    if (block == 0)
        throw base::core::IOException(base::core::String(
            ("Could not find a suitable internal buffer size for buffer size: " + std::to_string(deviceBlockSize))
                .c_str()));
    return block;
}

std::vector<int32_t> acceptedBlockSizes(const std::vector<int32_t>& sizes)
{
    std::vector<int32_t> kept;
    for (int32_t size : sizes)
        if (isAccepted(size))
            kept.push_back(size);
    return kept;
}

int32_t acceptedPreferredBlockSize(int32_t preferred, const std::vector<int32_t>& accepted)
{
    // A preferred size the list does not offer cannot be selected.
    if (isAccepted(preferred) && std::find(accepted.begin(), accepted.end(), preferred) != accepted.end())
        return preferred;
    if (accepted.empty())
        return kPreferredFloor;
    // Walks back from the end while the size before is still at least 256: for 64, 128, 256, 512
    // it stops at 256, and for 64, 128 it stays at 128.
    size_t i = accepted.size() - 1;
    while (i > 0 && accepted[i - 1] >= kPreferredFloor)
        --i;
    return accepted[i];
}

std::vector<double> acceptedSampleRates(const std::vector<double>& rates)
{
    std::vector<double> kept;
    for (double rate : rates) {
        // Truncated to whole Hz; NaN and rates beyond int64 have no whole
        // value and are dropped.
        if (!(std::fabs(rate) < static_cast<double>(std::numeric_limits<int64_t>::max())))
            continue;
        const auto hz = static_cast<int64_t>(rate);
        // 44100.5 passes as 44100, but the list keeps the rate untruncated.
        if (hz % 44100 == 0 || hz % 48000 == 0)
            kept.push_back(rate);
    }
    return kept;
}

} // namespace engine
