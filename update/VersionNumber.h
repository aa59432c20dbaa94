#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace UpdateCheck
{
    /** A version text read as major.minor.patch: "v1.2", "0.5.1-beta", "2.0.0+build7". */
    struct ParsedVersion
    {
        bool valid = false;
        int parts[3] {};          // major, minor, patch; missing parts are 0
        bool preRelease = false;  // a "-" suffix; "+" build metadata is not a pre-release
    };

    /** The largest value a version part can have: digits are accepted while the value so
        far is at most 1,000,000, so the arithmetic never overflows.
    */
    inline constexpr int maxVersionPart = 10000009;

    /** Reads a version text: white space trimmed, one leading "v" or "V" dropped, then one
        to three dot-separated decimal parts before the first "-" or "+". Anything after
        that character is ignored. An unreadable text gives an invalid version.
    */
    ParsedVersion parseVersion (std::string_view text) noexcept;

    /** Whether remote names a newer version than current: the parts compared in order,
        and, when they are equal, a release is newer than a pre-release. False when
        either text is not a valid version. Any thread.
    */
    bool isNewerVersion (const juce::String& current, const juce::String& remote);
}
