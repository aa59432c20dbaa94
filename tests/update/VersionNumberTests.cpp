/*
 * Tests UpdateCheck::parseVersion, which reads a version text into three numeric parts and a
 * pre-release flag, and isNewerVersion, which decides whether a remote version is newer than the
 * current one.
 */
#include "update/VersionNumber.h"

#include <gtest/gtest.h>

using UpdateCheck::isNewerVersion;
using UpdateCheck::parseVersion;

TEST (VersionNumber, ReadsValidVersions)
{
    // Surrounding whitespace and one leading v or V are dropped, missing parts become zero and
    // leading zeros are allowed. A '-' suffix sets preRelease even when it is empty, while a '+'
    // suffix is ignored, so "1.0.0+build-7" stays a release.
    struct Case { const char* text; int major, minor, patch; bool preRelease; };
    const Case cases[] = {
        { "1.2.3", 1, 2, 3, false },
        { " V2 \t", 2, 0, 0, false },
        { "v1.2", 1, 2, 0, false },
        { "0.5.1-beta", 0, 5, 1, true },
        { "0.5.1+build7", 0, 5, 1, false },
        { "1.0.0+build-7", 1, 0, 0, false },
        { "1.0.0-rc+build", 1, 0, 0, true },
        { "10000009", 10000009, 0, 0, false },
        { "000000001.0", 1, 0, 0, false },
        { "1.2.3-", 1, 2, 3, true },
    };

    for (const auto& c : cases)
    {
        const auto v = parseVersion (c.text);
        ASSERT_TRUE (v.valid) << c.text;
        EXPECT_EQ (v.parts[0], c.major) << c.text;
        EXPECT_EQ (v.parts[1], c.minor) << c.text;
        EXPECT_EQ (v.parts[2], c.patch) << c.text;
        EXPECT_EQ (v.preRelease, c.preRelease) << c.text;
    }
}

TEST (VersionNumber, RejectsInvalidVersions)
{
    // At most three parts of plain ASCII digits are allowed, with 10000009 the largest part
    // accepted. Any failure leaves all parts zero and preRelease false.
    const char* cases[] = { "", "   ", "v", "a", "1..2", ".1", "1.", "1.2.3.4", "1.a", "-1", "+1",
                            "12345678", "10000010", "99999999999", "1 .2", "vv1", "1.2.3 4", "１" };

    for (const auto* text : cases)
    {
        const auto v = parseVersion (text);
        EXPECT_FALSE (v.valid) << text;
        EXPECT_EQ (v.parts[0] + v.parts[1] + v.parts[2], 0) << text;
        EXPECT_FALSE (v.preRelease) << text;
    }
}

TEST (VersionNumber, ComparesVersions)
{
    struct Case { const char* current; const char* remote; bool newer; };
    // Parts compare as numbers, so 0.5.10 beats 0.5.9. A release beats its own pre-release, but
    // pre-releases are not ordered among themselves, and missing parts count as zero. If either
    // side fails to parse, the result is false.
    const Case cases[] = {
        { "0.5.9", "0.5.10", true },
        { "0.5.1", "0.5.2", true },
        { "0.5.2", "0.5.1", false },
        { "0.5.1-beta", "0.5.1", true },
        { "0.5.1", "0.5.1-rc1", false },
        { "0.5.1", "0.5.1+build7", false },
        { "0.5.1-beta", "0.5.1+build7", true },
        { "1.0.0-alpha", "1.0.0-beta", false },
        { "1.0.0-beta", "1.0.0-alpha", false },
        { "1.2", "V1.2.0", false },
        { "1.2.0", "1.2", false },
        { "0.5.1", "1", true },
        { "1.9.9", "2.0.0", true },
        { "2.0.0", "1.99.99", false },
        { "0.5.1", "", false },
        { "0.5.1", "latest", false },
        { "", "9.9.9", false },
        { "0.5.1", "12345678", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.current, c.remote), c.newer) << c.current << " vs " << c.remote;
}
