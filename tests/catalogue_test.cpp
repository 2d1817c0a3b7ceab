/*
 * Checks the three catalogue queries through the loaded plug-in: one function is offered, index 0
 * has a fixed key and name, and other indexes get a null key but a readable empty name. Text is
 * compared by content, and repeated calls by address, because a host may keep the pointers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "plugin_under_test.h"

namespace {

using hueh_test::Plugin;

// The neighbours of 0 and both ends of the int32_t range.
const int32_t kOtherIndexes[] = {1, -1, 2, INT_MAX, INT_MIN};

TEST(Catalogue, OffersOneBlendFunction) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Plugin().get_blend_func_count(), 1);
}

TEST(Catalogue, KeyOfTheHueSliderIsHueh) {
  const char* key = Plugin().get_blend_func_key(0);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key, "hueh");
  EXPECT_EQ(Plugin().get_blend_func_key(0), key) << "the key must be one stable pointer";
}

TEST(Catalogue, DisplayNameIsShiftJisBytes) {
  static const unsigned char kExpected[] = {0x90, 0x46, 0x91, 0x8A, 0x95, 0xCF, 0x8D, 0x58, 0x83, 0x58,
                                            0x83, 0x89, 0x83, 0x43, 0x83, 0x5F, 0x81, 0x5B, 0x00};
  const char* name = Plugin().get_blend_func_name(0);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::strlen(name), 18u);
  // The size is 19, so the terminating NUL is compared too.
  EXPECT_EQ(std::memcmp(name, kExpected, sizeof kExpected), 0);
  EXPECT_EQ(Plugin().get_blend_func_name(0), name) << "the name must be one stable pointer";
}

TEST(Catalogue, OtherIndexesHaveNoKeyAndAnEmptyName) {
  const char* empty = Plugin().get_blend_func_name(1);
  ASSERT_NE(empty, nullptr);
  for (int32_t index : kOtherIndexes) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Plugin().get_blend_func_key(index), nullptr);
    const char* name = Plugin().get_blend_func_name(index);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name, empty) << "one shared empty name";
  }
  // Compares addresses, so the slider's own name cannot be the shared empty one.
  EXPECT_NE(empty, Plugin().get_blend_func_name(0));
}

}  // namespace
