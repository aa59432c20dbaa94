#include "support/TempAppData.h"

#include <cstdlib>

namespace
{
    void setVariable (const std::string& name, const std::optional<std::string>& value)
    {
       #ifdef _WIN32
        ::_putenv_s (name.c_str(), value.has_value() ? value->c_str() : "");
       #else
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
       #endif
    }
}

TempAppData::TempAppData()
{
    rootFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tavrin-test-" + juce::Uuid().toString());
    roaming().createDirectory();
    common().createDirectory();
    home().createDirectory();

    setEnvironment ("XDG_CONFIG_HOME", roaming().getFullPathName().toStdString());
    setEnvironment ("XDG_DATA_DIRS", common().getFullPathName().toStdString());
    setEnvironment ("HOME", home().getFullPathName().toStdString());
}

TempAppData::~TempAppData()
{
    for (const auto& [name, value] : savedValues)
        setVariable (name, value);

    rootFolder.deleteRecursively();
}

void TempAppData::setEnvironment (const std::string& name, const std::optional<std::string>& value)
{
    if (savedValues.find (name) == savedValues.end())
    {
        const char* previous = std::getenv (name.c_str());
        savedValues[name] = previous != nullptr ? std::optional<std::string> (previous) : std::nullopt;
    }

    setVariable (name, value);
}
