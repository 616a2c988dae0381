// The engine class of ostrel_test.clip.
#pragma once

#include "Recording.h"
#include "ostrel_test/ClipBase.h"

namespace ostrel::test_schema {

class Clip final : public Recording<ClipBase> {};

} // namespace ostrel::test_schema
