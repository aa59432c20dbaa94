/*
 * Turns version text into three numeric parts and a pre-release flag, and compares two such texts.
 * parseVersion trims the text and strips its prefix and suffix, then reads the dot-separated parts
 * with readPart. Any failure returns a default, invalid ParsedVersion. isNewerVersion compares the
 * parts in order and uses the flag only on a tie.
 */
#include "update/VersionNumber.h"

#include <cstddef>

namespace UpdateCheck
{
    namespace
    {
        constexpr bool isSpace (char c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        }

        // Accepts digits while the value so far is at most 1,000,000: no overflow, and
        // nothing any real version would need.
        bool readPart (std::string_view digits, int& value) noexcept
        {
            if (digits.empty())
                return false;

            value = 0;
            for (const char c : digits)
            {
                // The bound is checked before multiplying, so the largest result is 1000000 * 10 +
                // 9. Leading zeros are accepted, so "007" reads as 7.
                if (c < '0' || c > '9' || value > 1000000)
                    return false;
                value = value * 10 + (c - '0');
            }
            return true;
        }
    }

    ParsedVersion parseVersion (std::string_view text) noexcept
    {
        while (! text.empty() && isSpace (text.front()))
            text.remove_prefix (1);
        while (! text.empty() && isSpace (text.back()))
            text.remove_suffix (1);

        if (! text.empty() && (text.front() == 'v' || text.front() == 'V'))
            text.remove_prefix (1);

        ParsedVersion result;
        bool preRelease = false;

        // Whichever of "-" or "+" comes first decides: "1.0+build-7" is a release, while
        // "1.0-rc+7" is a pre-release.
        const auto suffix = text.find_first_of ("-+");
        if (suffix != std::string_view::npos)
        {
            preRelease = text[suffix] == '-';
            text = text.substr (0, suffix);
        }

        if (text.empty())
            return {};

        int parts[3] {};
        int count = 0;

        for (;;)
        {
            // A fourth part makes the text invalid. An empty part fails in readPart, so "1..2" and
            // "1." are invalid too.
            if (count == 3)
                return {};

            const auto dot = text.find ('.');
            if (! readPart (text.substr (0, dot), parts[count]))
                return {};
            ++count;

            if (dot == std::string_view::npos)
                break;
            text.remove_prefix (dot + 1);
        }

        result.valid = true;
        for (int i = 0; i < 3; ++i)
            result.parts[i] = parts[i];
        result.preRelease = preRelease;
        return result;
    }

    bool isNewerVersion (const juce::String& current, const juce::String& remote)
    {
        const auto c = parseVersion (current.toStdString());
        const auto r = parseVersion (remote.toStdString());

        if (! c.valid || ! r.valid)
            return false;

        for (int i = 0; i < 3; ++i)
            if (c.parts[i] != r.parts[i])
                return c.parts[i] < r.parts[i];

        // Current "1.2-beta" and remote "1.2.0" tie on parts, so this returns true. Two
        // pre-releases with equal parts never count as newer, whatever their labels.
        return c.preRelease && ! r.preRelease;
    }
}
