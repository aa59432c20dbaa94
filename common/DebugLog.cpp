#include "common/DebugLog.h"

#include "common/AppFolders.h"
#include "common/Platform.h"
#include "common/PlatformFiles.h"

#include <mutex>

namespace
{
    std::mutex& logLock()
    {
        static std::mutex lock; // initialised once, even with two threads arriving together
        return lock;
    }
}

void debugLog (const juce::String& message)
{
    const std::lock_guard<std::mutex> guard (logLock());

    // Derived anew each time: the file may have been moved or deleted since the last line.
    const auto logFile = getRoamingMakerFile ("debug.log");
    if (logFile == juce::File())
        return;

    const auto folder = logFile.getParentDirectory();
    if (folder.getFullPathName().isNotEmpty() && ! folder.exists())
        folder.createDirectory();

    const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S")
                    + " [thread " + juce::String (platform::currentThreadId()) + "] "
                    + message + "\n";

    // Never through a link: one planted in the settings folder would have every line
    // appended to whatever file it points at.
    platform::appendToRegularFileNoFollow (logFile, line.toRawUTF8(), line.getNumBytesAsUTF8());
}

ScopedTimer::ScopedTimer (juce::String tagToUse)
    : tag (std::move (tagToUse)),
      startMs (juce::Time::getMillisecondCounterHiRes())
{
    debugLog ("BEGIN " + tag);
}

ScopedTimer::~ScopedTimer()
{
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    debugLog ("END " + tag + " (" + juce::String (elapsedMs, 1) + " ms)");
}
