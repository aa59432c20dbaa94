// Fuzz entry for the version document reader: any bytes must be read without a crash,
// an out-of-bounds read or unbounded recursion, and an accepted document must satisfy
// what callers rely on.
#include "update/VersionDocument.h"
#include "update/VersionNumber.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    UpdateCheck::RemoteVersionInfo info;
    if (UpdateCheck::parseVersionJson (text, info))
    {
        const auto isBlank = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };

        if (info.version.empty() || isBlank (info.version.front()) || isBlank (info.version.back()))
            std::abort();
        if (! info.downloadUrl.empty() && (isBlank (info.downloadUrl.front()) || isBlank (info.downloadUrl.back())))
            std::abort();

        const auto parsed = UpdateCheck::parseVersion (info.version);
        if (parsed.valid && (parsed.parts[0] > UpdateCheck::maxVersionPart || parsed.parts[0] < 0))
            std::abort();
    }

    UpdateCheck::parseVersion (text);
    return 0;
}
