// What a processor class asks of the port codes of its description.
//
// A description is built from the model's port objects, which the user
// interface sends: a port may be missing, extra or of another kind. A
// processor whose code indexes its ports or reads them as a given kind
// declares
//     static constexpr PortSignature kPortSignature{...};
// and its creator checks the description against it before anything is
// built (ProcessorDescription.h): a description that does not fit gets the
// silent processor instead (SilentProcessor.h).
//
// A rule holds the kinds of the first indexes (up to kMaxKinds), the kind
// of every index past them, and the fewest and most ports. Plain values:
// usable anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace engine {

struct ProcessorDescription;
class PortTypeList;

// A set of port type codes (Ports.h): codes 0 to 31 by bit, custom event
// codes (0x8000 | bytes) by one flag.
class PortKind {
public:
    constexpr PortKind() noexcept = default;
    static constexpr PortKind range(uint32_t first, uint32_t last) noexcept
    {
        PortKind kind;
        for (uint32_t code = first; code <= last && code < 32; ++code)
            kind.mCodes |= 1u << code;
        return kind;
    }
    static constexpr PortKind code(uint32_t code) noexcept { return range(code, code); }
    static constexpr PortKind any() noexcept
    {
        PortKind kind;
        kind.mCodes = ~0u;
        kind.mCustom = true;
        return kind;
    }
    constexpr PortKind operator|(const PortKind& other) const noexcept
    {
        PortKind kind;
        kind.mCodes = mCodes | other.mCodes;
        kind.mCustom = mCustom || other.mCustom;
        return kind;
    }

    constexpr bool matches(uint32_t code) const noexcept
    {
        if (code < 32)
            return (mCodes & (1u << code)) != 0;
        return mCustom && (code & ~0x7FFFu) == 0x8000u;
    }

private:
    uint32_t mCodes = 0;
    bool mCustom = false;
};

inline constexpr PortKind kFloatAudioPort = PortKind::range(0, 3);
inline constexpr PortKind kMonoAudioPort = PortKind::code(0);
inline constexpr PortKind kStereoAudioPort = PortKind::code(1);
inline constexpr PortKind kEventPort = PortKind::range(8, 23);
inline constexpr PortKind kDiscreteParameterPort = PortKind::range(24, 28);
inline constexpr PortKind kBooleanParameterPort = PortKind::code(25);
// {time, int32 value} events: the integer event stream (13) and the integer
// discrete parameter (24).
inline constexpr PortKind kIntegerValuePort = PortKind::code(13) | PortKind::code(24);
inline constexpr PortKind kAnyPort = PortKind::any();
inline constexpr PortKind kNoPort{};

struct PortRule {
    static constexpr uint32_t kMaxKinds = 48;

    std::array<PortKind, kMaxKinds> kinds{};
    uint32_t kindCount = 0;      // kinds of indexes 0 .. kindCount - 1
    PortKind further = kAnyPort; // the kind of every index past them
    uint32_t least = 0;          // fewest ports
    uint32_t most = std::numeric_limits<uint32_t>::max();

    bool fits(const PortTypeList& codes) const noexcept;
};

// A rule: the kinds of the first indexes, at least `least` ports (at most
// `most`), every further port of kind `further`.
constexpr PortRule portRule(std::initializer_list<PortKind> kinds, uint32_t least, PortKind further = kAnyPort,
                            uint32_t most = std::numeric_limits<uint32_t>::max()) noexcept
{
    PortRule rule;
    for (const PortKind& kind : kinds)
        if (rule.kindCount < PortRule::kMaxKinds)
            rule.kinds[rule.kindCount++] = kind;
    rule.further = further;
    rule.least = least;
    rule.most = most;
    return rule;
}

struct PortSignature {
    PortRule inports;
    PortRule outports;
};

// Whether the description's inport and outport codes fit the signature.
bool fitsPortSignature(const PortSignature& signature, const ProcessorDescription& description) noexcept;

} // namespace engine
