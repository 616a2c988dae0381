// The engine class of ostrel_test.project.
#pragma once

#include "Recording.h"
#include "ostrel_test/ProjectBase.h"

namespace ostrel::test_schema {

class Project final : public Recording<ProjectBase> {};

} // namespace ostrel::test_schema
