#pragma once

#include "common/PlatformFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** What a settings file was when this process last read or wrote it, so that a file no one
    has changed since is not read and parsed again.

    The file's identity (device, file id, size, the finest write and change times the system
    keeps) tells a change apart without reading: a replacement through a rename always has a
    new file id. Only while the recorded times may still share a clock tick with a later
    rewrite (a file rewritten in place within the same tick, or a replacement that was given
    a freed file id) could a change look the same; then the bytes are read and compared with
    the recorded ones by a hash, which costs far less than parsing them.

    Not thread-safe: its owner guards it.
*/
class SettingsFileStamp
{
public:
    /** Records that file holds bytes now: call it right after reading or writing them, while
        the file's lock is held. */
    void record (const juce::File& file, const void* bytes, size_t numBytes);

    /** Whether file still holds what was recorded for it. */
    bool stillHolds (const juce::File& file);

    void clear() { identity.reset(); }

    /** How long after its times a file's identity alone may be trusted: above the coarsest
        time steps of common file systems (FAT keeps two seconds). */
    static constexpr std::int64_t timeStepMarginNs = 3'000'000'000LL;

    static std::uint64_t hashOf (const void* bytes, size_t numBytes);

private:
    juce::File recordedFile;
    std::optional<platform::FileIdentity> identity;
    std::uint64_t hash = 0;
    std::int64_t recordedAtNs = 0;
};
