#include "host/ScriptValueText.h"

#include <gtest/gtest.h>

namespace {
TEST(ScriptValueText, Placeholder) { EXPECT_EQ(vlm::script::ToCesu(u"a"), "a"); }
} // namespace
