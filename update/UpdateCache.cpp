/*
 * Keeps the update check's last answer as a JSON object in a file in the roaming folder, and each
 * call holds cacheLock for its whole read or write. loadCache falls back to the default Cache when
 * the file is missing or its top level is not an object, and it converts each member leniently.
 * saveCache builds the object in a fixed key order and hands the text to writeSettingsText.
 */
#include "update/UpdateCache.h"

#include "common/AppFolders.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"

#include <cmath>

namespace UpdateCheck
{
    juce::CriticalSection& cacheLock = *new juce::CriticalSection();

    namespace
    {
        // The framework's conversion, except that a number outside the 64-bit range (or
        // not finite) reads as 0 rather than overflowing.
        juce::int64 toInt64 (const juce::var& value)
        {
            if (value.isDouble())
            {
                const double number = static_cast<double> (value);
                // 2^63 is exact as a double, so number >= limit catches every value the cast would
                // overflow while -2^63 itself passes; 1e19, for example, reads as 0.
                constexpr double limit = 9.2233720368547748e18;  // 2^63
                if (! std::isfinite (number) || number >= limit || number < -limit)
                    return 0;
                return static_cast<juce::int64> (number);
            }

            // Integers, strings and every other kind of value go through the framework's own
            // conversion.
            return static_cast<juce::int64> (value);
        }
    }

    juce::File getCacheFile()
    {
        return getRoamingMakerFile ("update_check.json");
    }

    Cache loadCache()
    {
        const juce::ScopedLock sl (cacheLock);

        Cache cache;
        const auto file = getCacheFile();

        // A default-constructed File means the roaming folder is unknown, and then nothing is
        // read.
        if (file == juce::File() || ! file.existsAsFile())
            return cache;

        const auto value = juce::JSON::parse (readSettingsText (file));
        if (auto* object = value.getDynamicObject())
        {
            cache.lastCheckedAtMs = toInt64 (object->getProperty ("lastCheckedAtMs"));
            // A missing property comes back as a void var, which reads as false, as an empty
            // string or as 0 through these conversions.
            cache.updateAvailable = static_cast<bool> (object->getProperty ("updateAvailable"));
            cache.remoteVersion = object->getProperty ("remoteVersion").toString();
            cache.notes = object->getProperty ("notes").toString();
            cache.downloadUrl = object->getProperty ("downloadUrl").toString();
        }

        return cache;
    }

    void saveCache (const Cache& cache)
    {
        const juce::ScopedLock sl (cacheLock);

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("lastCheckedAtMs", cache.lastCheckedAtMs);
        object->setProperty ("updateAvailable", cache.updateAvailable);
        object->setProperty ("remoteVersion", cache.remoteVersion);
        object->setProperty ("notes", cache.notes);
        object->setProperty ("downloadUrl", cache.downloadUrl);

        // The var takes over the released object, so the unique_ptr no longer owns it.
        const auto text = juce::JSON::toString (juce::var (object.release()));

        // An unknown roaming folder gives an empty target, which the writer refuses.
        writeSettingsText (getCacheFile(), text);
    }
}
