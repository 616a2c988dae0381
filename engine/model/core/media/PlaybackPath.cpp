/*
 * Splits a playback path at its last question mark and turns the result into a reference to a
 * sample media item. readNumber sorts the text after the mark into three cases, which
 * splitPlaybackPath maps to a whole path, a refusal or a path with an offset. The caller owns the
 * reference that comes back and hands it to replaceReferrer, which destroys the one held before.
 */
#include "engine/model/core/media/PlaybackPath.h"

#include "engine/media/MediaItem.h"

#include "base/core/system/Report.h"

#include <limits>

namespace zrv::core {

namespace {

enum class Number { None, Valid, Invalid };

// Reads [begin, end) as an optional minus and one or more decimal digits.
// None: the text has another shape; Invalid: negative or beyond int64.
Number readNumber(const char32_t* begin, const char32_t* end, int64_t& value)
{
    const bool negative = begin != end && *begin == U'-';
    if (negative)
        ++begin;
    if (begin == end)
        return Number::None;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    bool overflow = false;
    int64_t v = 0;
    // The scan goes on after an overflow, since a later character that is no digit still makes the
    // text a plain path instead of a refused number.
    for (const char32_t* p = begin; p != end; ++p) {
        if (*p < U'0' || *p > U'9')
            return Number::None;
        const int64_t digit = *p - U'0';
        // Tested before multiplying, so v never overflows: after 922337203685477580 a 7 still fits
        // and an 8 does not.
        if (v > (kMax - digit) / 10)
            overflow = true;
        else
            v = v * 10 + digit;
    }
    // A minus is accepted only before zero, so "-0" gives offset 0.
    if (overflow || (negative && v != 0))
        return Number::Invalid;
    value = v;
    return Number::Valid;
}

} // namespace

std::optional<PlaybackPath> splitPlaybackPath(const ::base::core::String& text)
{
    const int32_t mark = text.lastIndexOf(U'?');
    if (mark == ::base::core::String::NOT_FOUND)
        return PlaybackPath{text, 0};
    int64_t offset = 0;
    switch (readNumber(text.begin() + mark + 1, text.end(), offset)) {
    case Number::None: return PlaybackPath{text, 0};
    case Number::Invalid: return std::nullopt;
    case Number::Valid: break;
    }
    return PlaybackPath{text.substring(0, mark), offset};
}

engine::MediaItemReferrer* acquirePlaybackPath(const ::base::core::String& text, const char* who)
{
    using ::base::core::String;
    if (text.isEmpty())
        return nullptr;
    const std::optional<PlaybackPath> split = splitPlaybackPath(text);
    const bool marked = text.lastIndexOf(U'?') != String::NOT_FOUND;
    if (!split) {
        ::base::core::report(String(who) + ": the file offset of playback path \"" + text +
                             "\" is negative or too large; no sample is loaded");
        return nullptr;
    }
    // A split that found a number has cut off at least the mark, so equal lengths mean none was
    // found.
    if (marked && split->path.length() == text.length())
        ::base::core::report(String(who) + ": playback path \"" + text +
                             "\" ends in no number after its last '?'; the whole text is the path");
    return engine::processMediaManager().acquireSampleMediaItem(split->path, static_cast<uint64_t>(split->offset));
}

void replaceReferrer(engine::MediaItemReferrer*& held, engine::MediaItemReferrer* acquired)
{
    // Destroying here would leave held pointing at a dead reference.
    if (acquired == held)
        return;
    if (held != nullptr)
        held->destroy();
    held = acquired;
}

} // namespace zrv::core
