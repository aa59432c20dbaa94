#pragma once

#include "support/TempAppData.h"

#include <string>

/** Switches proxies off for the fixture's life, so that requests to the local test
    server never leave the machine, and clears the update checker's two variables.
*/
inline void isolateUpdateChecks (TempAppData& appData)
{
    for (const char* name : { "no_proxy", "NO_PROXY" })
        appData.setEnvironment (name, std::string ("*"));
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        appData.setEnvironment (name, std::nullopt);
    appData.setEnvironment ("OSKELUND_VERSION_URL", std::nullopt);
    appData.setEnvironment ("OSKELUND_UPDATE_CHECK_INTERVAL_MS", std::nullopt);
}

/** A temporary application-data folder for update tests (see isolateUpdateChecks). */
class UpdateTest : public TempAppDataTest
{
protected:
    void SetUp() override
    {
        isolateUpdateChecks (appData);
    }

    void setVersionUrl (const std::string& url)
    {
        appData.setEnvironment ("OSKELUND_VERSION_URL", url);
    }

    void setInterval (const std::optional<std::string>& value)
    {
        appData.setEnvironment ("OSKELUND_UPDATE_CHECK_INTERVAL_MS", value);
    }

    /** A file in the temporary root holding bytes, made for the test. */
    juce::File writeFile (const juce::String& name, const std::string& bytes)
    {
        const auto file = appData.root().getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
};
