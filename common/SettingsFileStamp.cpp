#include "common/SettingsFileStamp.h"

#include <algorithm>
#include <functional>
#include <string_view>

std::uint64_t SettingsFileStamp::hashOf (const void* bytes, size_t numBytes)
{
    return static_cast<std::uint64_t> (std::hash<std::string_view>() (std::string_view (static_cast<const char*> (bytes), numBytes)));
}

void SettingsFileStamp::record (const juce::File& file, const void* bytes, size_t numBytes)
{
    recordedFile = file;
    identity = platform::fileIdentity (file);
    hash = hashOf (bytes, numBytes);
    recordedAtNs = platform::fileClockNowNs();

    // Bytes that are not the file's (it changed meanwhile) would be remembered for it.
    if (identity.has_value() && identity->size != static_cast<std::int64_t> (numBytes))
        identity.reset();
}

bool SettingsFileStamp::stillHolds (const juce::File& file)
{
    if (! identity.has_value() || file != recordedFile)
        return false;

    const auto now = platform::fileIdentity (file);
    if (! now.has_value() || *now != *identity)
        return false;

    if (std::max (identity->modifiedNs, identity->changedNs) + timeStepMarginNs < recordedAtNs)
        return true;

    // Recorded within a tick of the file's last change: a rewrite in that tick would look
    // the same, so the bytes decide.
    juce::MemoryBlock data;
    const auto checkedAt = platform::fileClockNowNs();
    if (platform::readRegularFile (file, identity->size, data) != platform::FileRead::read
        || static_cast<std::int64_t> (data.getSize()) != identity->size || hashOf (data.getData(), data.getSize()) != hash)
        return false;

    const auto after = platform::fileIdentity (file);
    if (! after.has_value() || *after != *identity)
        return false;

    recordedAtNs = checkedAt;
    return true;
}
