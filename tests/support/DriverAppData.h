#pragma once

#include "common/Platform.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testsupport
{
    /** For the child programs multi-process tests start: points the application-data
        folders at root's "config", "data" and "home". Linux reads the folders from the
        environment, Windows from the platform layer's override; both are set, as the
        tests' fixture does. */
    inline void pointAppDataAt (const juce::File& root)
    {
        const auto roaming = root.getChildFile ("config"), common = root.getChildFile ("data"), home = root.getChildFile ("home");
       #ifndef _WIN32
        ::setenv ("XDG_CONFIG_HOME", roaming.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_DIRS", common.getFullPathName().toRawUTF8(), 1);
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
       #endif
        platform::setFolderOverride (platform::FolderOverride { roaming, common, home });
    }
}
