/*
 * Works out where the version document lives and fetches it. getVersionUrl prefers the trimmed
 * environment variable over the built-in address. fetchVersionJson then tries, in order, an
 * absolute path to an existing file, a "file" URL and an http or https request. Every route reads
 * through readLimited, which caps the body at maxVersionDocumentBytes, and getCheckIntervalMs
 * parses its variable with leadingInteger on each call.
 */
#include "update/VersionEndpoint.h"

#include "common/Platform.h"

#include <limits>

namespace UpdateCheck
{
    namespace
    {
        juce::String makerWebsite()
        {
            // Trailing slashes are stripped so the paths appended below, which start with a slash,
            // never produce a double slash.
            auto site = juce::String (TAVRIN_MAKER_WEBSITE).trim();
            while (site.endsWithChar ('/'))
                site = site.dropLastCharacters (1);
            return site;
        }

        juce::String environmentValue (const char* name)
        {
            // An unset variable gives the empty default, which callers treat like a blank one.
            return juce::SystemStats::getEnvironmentVariable (name, {});
        }

        // An optional sign and the leading digits, like the C library's 64-bit atoi.
        juce::int64 leadingInteger (const juce::String& text)
        {
            auto p = text.getCharPointer();
            bool negative = false;

            if (*p == '+' || *p == '-')
            {
                negative = *p == '-';
                ++p;
            }

            constexpr auto limit = std::numeric_limits<juce::int64>::max();
            juce::int64 value = 0;

            for (; *p >= '0' && *p <= '9'; ++p)
            {
                const int digit = static_cast<int> (*p - '0');
                // Tests value * 10 + digit > max without overflowing. Example: with value
                // 922337203685477580, digit 7 still fits (it gives max itself) but digit 8
                // saturates; a minus sign then gives the 64-bit minimum.
                if (value > (limit - digit) / 10)
                    return negative ? std::numeric_limits<juce::int64>::min() : limit;
                value = value * 10 + digit;
            }

            return negative ? -value : value;
        }

        // Reads in 8192-byte chunks until a read returns nothing. A total that would pass the cap
        // fails the whole fetch: 32 full chunks make exactly 262144 bytes and are accepted, but
        // one more byte is not.
        bool readLimited (juce::InputStream& in, juce::String& body)
        {
            juce::MemoryOutputStream bytes;
            char buffer[8192];

            for (;;)
            {
                const int got = in.read (buffer, static_cast<int> (sizeof (buffer)));
                if (got <= 0)
                    break;

                if (static_cast<juce::int64> (bytes.getDataSize()) + got > maxVersionDocumentBytes)
                    return false;

                bytes.write (buffer, static_cast<size_t> (got));
            }

            body = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getDataSize()));
            return true;
        }

        bool readLocalFile (const juce::File& file, juce::String& body)
        {
            // The size is checked before opening, and readLimited checks again while reading.
            if (! file.existsAsFile() || file.getSize() > maxVersionDocumentBytes)
                return false;

            juce::FileInputStream in (file);
            return in.openedOk() && readLimited (in, body);
        }

        bool fetchOverHttp (const juce::URL& url, juce::String& body)
        {
            int statusCode = 0;
            const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                     .withConnectionTimeoutMs (versionRequestTimeoutMs)
                                     .withHttpRequestCmd ("GET")
                                     .withExtraHeaders ("Accept: application/json\r\n")
                                     .withStatusCode (&statusCode)
                                     .withNumRedirectsToFollow (versionRequestMaxRedirects);

            const auto stream = url.createInputStream (options);
            // A null stream or any status outside 200 to 299 fails without reading the body.
            if (stream == nullptr || statusCode < 200 || statusCode > 299)
                return false;

            return readLimited (*stream, body);
        }
    }

    juce::String getBuiltInVersionUrl()
    {
        return makerWebsite() + "/tavrin/version.json";
    }

    juce::String getDownloadPageUrl()
    {
        return makerWebsite() + "/tavrin/#download";
    }

    juce::String getVersionUrl()
    {
        const auto value = environmentValue (versionUrlVariable).trim();
        return value.isNotEmpty() ? value : getBuiltInVersionUrl();
    }

    juce::int64 getCheckIntervalMs()
    {
        const auto value = environmentValue (checkIntervalVariable).trim();
        if (value.isEmpty())
            return defaultCheckIntervalMs;

        const auto interval = leadingInteger (value);
        // Example: "3600000ms" gives 3600000, while "abc" or "-5" give 0, so no unforced check is
        // skipped.
        return interval >= 1 ? interval : 0;
    }

    bool fetchVersionJson (juce::String& body)
    {
        body.clear();
        const auto address = getVersionUrl();

        // A relative path is never turned into a File: it would resolve against whatever
        // the host's working folder happens to be.
        if (platform::isAbsolutePath (address))
        {
            const juce::File file (address);
            // An absolute path that names no existing file falls through and is tried as a URL.
            if (file.existsAsFile())
                return readLocalFile (file, body) && body.isNotEmpty();
        }

        const juce::URL url (address);
        const auto scheme = url.getScheme();

        // A "file" URL is read like a plain path. Its scheme is compared as written, while http
        // and https match in any letter case.
        if (scheme == "file")
            return readLocalFile (url.getLocalFile(), body) && body.isNotEmpty();

        const auto lowerScheme = scheme.toLowerCase();
        if (lowerScheme == "http" || lowerScheme == "https")
            return fetchOverHttp (url, body) && body.isNotEmpty();

        // Any other scheme, or none, fails without a request.
        return false;
    }
}
