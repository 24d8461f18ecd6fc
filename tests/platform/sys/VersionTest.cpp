#include <gtest/gtest.h>

#include <string>

#include "Version.h"

// The version string must equal the four numeric component macros joined by dots.
TEST(Version, StringMatchesComponents) {
    const std::string expected =
        std::to_string(VORN_VERSION_MAJOR) + "." + std::to_string(VORN_VERSION_MINOR) + "." +
        std::to_string(VORN_VERSION_PATCH) + "." + std::to_string(VORN_VERSION_TWEAK);
    EXPECT_EQ(expected, VORN_VERSION_STRING);
}
