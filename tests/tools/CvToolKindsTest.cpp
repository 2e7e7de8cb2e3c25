// The tool table's own agreements: one row per tool, a primitive class
// exactly for the primitive tools, mirrored primitives among them, and the
// answers for a command that is no tool.
#include <gtest/gtest.h>

#include <set>

#include "tools/CvToolKinds.h"

namespace tool_kinds_test {

TEST(ToolKindsTest, EveryToolHasOneRowAndPrimitivesTheirClass) {
  std::set<int> ids;
  int primitives = 0;
  int mirrored = 0;
  for (const CvToolKind& kind : CvToolKinds()) {
    EXPECT_TRUE(ids.insert(kind.id).second) << kind.id;
    EXPECT_EQ(CvFindToolKind(kind.id), &kind) << kind.id;
    const bool primitive = (kind.traits & kToolPrimitive) != 0;
    EXPECT_EQ(primitive, kind.primitive != CvToolClass::kCount) << kind.id;
    if (primitive) {
      ++primitives;
      // A primitive makes an object and no animation forbids it.
      EXPECT_NE(kind.traits & kToolMakesObjects, 0) << kind.id;
      EXPECT_EQ(kind.edit, CvToolEdit::kFree) << kind.id;
    }
    if ((kind.traits & kToolMirrored) != 0) {
      ++mirrored;
      EXPECT_TRUE(primitive) << kind.id;
    }
    // A tool the palette shows has its icon there.
    EXPECT_EQ(kind.button >= 0, kind.icon != 0) << kind.id;
  }
  EXPECT_EQ(primitives, 12);
  EXPECT_EQ(mirrored, 6);
}

TEST(ToolKindsTest, ACommandThatIsNoToolHasNoKind) {
  constexpr int kNoTool = 33453;
  EXPECT_EQ(CvFindToolKind(kNoTool), nullptr);
  EXPECT_FALSE(CvToolHas(kNoTool, 0));
  EXPECT_FALSE(CvToolHas(kNoTool, kToolElements));
  EXPECT_EQ(CvToolEditOf(kNoTool), CvToolEdit::kFree);
  // Every trait asked must be there.
  EXPECT_TRUE(CvToolHas(kCmdToolScissors, kToolElements | kToolMakesObjects | kToolRightDrag));
  EXPECT_FALSE(CvToolHas(kCmdToolScissors, kToolElements | kToolNavigates));
  EXPECT_EQ(CvToolEditOf(kCmdToolLasso), CvToolEdit::kShapesUnlessBones);
}

}  // namespace tool_kinds_test
