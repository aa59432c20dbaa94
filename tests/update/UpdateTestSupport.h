#pragma once

#include "support/TempAppData.h"

#include <string>

/** A temporary application-data folder for update tests, with proxies switched off so
    that requests to the local test server never leave the machine.
*/
class UpdateTest : public TempAppDataTest
{
protected:
    void SetUp() override
    {
        for (const char* name : { "no_proxy", "NO_PROXY" })
            appData.setEnvironment (name, std::string ("*"));
        for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            appData.setEnvironment (name, std::nullopt);
        appData.setEnvironment ("OSKELUND_VERSION_URL", std::nullopt);
        appData.setEnvironment ("OSKELUND_UPDATE_CHECK_INTERVAL_MS", std::nullopt);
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
