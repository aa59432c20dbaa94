#pragma once

#include <juce_core/juce_core.h>

namespace UpdateCheck
{
    /** Environment variable that replaces the built-in version address: an http or https
        address, a "file" URL or a plain path of a local file.
    */
    inline constexpr const char* versionUrlVariable = "OSKELUND_VERSION_URL";

    /** Environment variable with the minimum age, in milliseconds, of the last check
        before an unforced check runs.
    */
    inline constexpr const char* checkIntervalVariable = "OSKELUND_UPDATE_CHECK_INTERVAL_MS";

    inline constexpr juce::int64 defaultCheckIntervalMs = 24 * 60 * 60 * 1000;

    /** A version document (or a response body) larger than this counts as a failed fetch. */
    inline constexpr juce::int64 maxVersionDocumentBytes = 256 * 1024;

    inline constexpr int versionRequestTimeoutMs = 4000;
    inline constexpr int versionRequestMaxRedirects = 2;

    /** The maker's site, set when the system is built: "<site>/tavrin/version.json". */
    juce::String getBuiltInVersionUrl();

    /** The built-in download page, "<site>/tavrin/#download". */
    juce::String getDownloadPageUrl();

    /** The trimmed value of OSKELUND_VERSION_URL when it is not empty, else the built-in
        address. Read afresh at every call; any thread.
    */
    juce::String getVersionUrl();

    /** OSKELUND_UPDATE_CHECK_INTERVAL_MS read afresh at every call: trimmed, then an
        optional sign and the leading decimal digits (no digits gives 0, values beyond
        64 bits saturate); a result below 1 is 0, so every unforced check runs. Unset or
        blank gives 24 hours. Any thread.
    */
    juce::int64 getCheckIntervalMs();

    /** Fetches the version document named by getVersionUrl into body: an existing file
        (plain path or "file" URL), or an http/https GET with a 4000 ms connection timeout,
        "Accept: application/json", at most two redirects and a 2xx status. True only when
        body is not empty afterwards; a body over maxVersionDocumentBytes fails. Blocks for
        the request: worker thread only.
    */
    bool fetchVersionJson (juce::String& body);
}
