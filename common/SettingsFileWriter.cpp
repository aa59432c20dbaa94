#include "common/SettingsFileWriter.h"

#include "common/InterProcessFileLock.h"
#include "common/Platform.h"
#include "common/PlatformFiles.h"
#include "common/SettingsFileStamp.h"

bool writeSettingsFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    if (target == juce::File())
        return false;

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    // A private file stays private, and one in a shared folder stays shared.
    if (! platform::preparePermissionsOfReplacement (temporary.getFile(), target))
        return false;

    juce::int64 bytesWritten = 0;
    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);
        if (! stream.openedOk())
            return false;

        if (! writeContent (stream))
            return false;

        stream.flush();
        if (stream.getStatus().failed())
            return false;

        bytesWritten = stream.getPosition();
    }

    // The stream's flush ignores a short last write (a full disk, a file-size limit), so
    // the temporary file must hold every byte before it may replace the target.
    if (temporary.getFile().getSize() != bytesWritten)
        return false;

    // The stream's flush above put the data on the device (fsync, FlushFileBuffers) before
    // the rename, so a power cut leaves the old content or the new, never an empty file; the
    // folder's flush makes the rename itself last.
    if (! temporary.overwriteTargetFileWithTemporary())
        return false;

    platform::flushFolderToDevice (folder);
    return true;
}

void removeStaleSettingsTemporaries (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return;

    // Files written under their cross-process lock: a temporary found while the lock is held
    // belongs to no running writer. update_check.json is written under a lock of its own
    // process only, so its temporaries must also have been left alone for a while.
    struct Target { const char* name; bool writtenUnderFileLock; };
    static constexpr Target targets[] = { { "library_state.xml", true },
                                          { "sound_presets.xml", true },
                                          { "default_library.txt", true },
                                          { "hidden_included_libraries.txt", true },
                                          { "update_check.json", false } };
    const auto oldEnough = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);

    for (const auto& target : targets)
    {
        const auto file = folder.getChildFile (target.name);
        const auto pattern = "." + file.getFileNameWithoutExtension() + "_temp*" + file.getFileExtension();
        auto leftovers = folder.findChildFiles (juce::File::findFiles, false, pattern);
        if (leftovers.isEmpty())
            continue;

        std::unique_ptr<InterProcessFileLock> lock;
        if (target.writtenUnderFileLock)
        {
            lock = std::make_unique<InterProcessFileLock> (InterProcessFileLock::lockFileFor (file), 0);
            if (! lock->isHeld())
                continue;
        }

        for (const auto& leftover : leftovers)
            if (target.writtenUnderFileLock || leftover.getLastModificationTime() < oldEnough)
                leftover.deleteFile();
    }
}

juce::String withCrLfLineEnds (const juce::String& text)
{
    // One pass over the UTF-8 bytes into a buffer of the final size (a line-end byte is
    // never part of a longer character). The framework's replace copies the whole text once
    // per line, and a stream written byte by byte costs as much again as the rest of a save.
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    size_t lineFeeds = 0;
    for (size_t i = 0; i < size; ++i)
        lineFeeds += bytes[i] == '\n' ? 1u : 0u;
    if (lineFeeds == 0)
        return text;

    juce::HeapBlock<char> converted (size + lineFeeds);
    size_t length = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            continue;
        if (bytes[i] == '\n')
            converted[length++] = '\r';
        converted[length++] = bytes[i];
    }
    return juce::String (juce::CharPointer_UTF8 (converted.get()), juce::CharPointer_UTF8 (converted.get() + length));
}

bool writeSettingsText (const juce::File& target, const juce::String& text, SettingsFileStamp* stampOfWrite)
{
    const auto converted = withCrLfLineEnds (text);
    const auto written = writeSettingsFile (target, [&converted] (juce::OutputStream& out)
    {
        return out.write (converted.toRawUTF8(), converted.getNumBytesAsUTF8());
    });

    if (written && stampOfWrite != nullptr)
        stampOfWrite->record (target, converted.toRawUTF8(), converted.getNumBytesAsUTF8());
    return written;
}

bool settingsFolderTakesChanges (const juce::File& settingsFile)
{
    if (settingsFile == juce::File())
        return false;

    if (InterProcessFileLock (InterProcessFileLock::lockFileFor (settingsFile), 0).couldNotOpen())
        return false;

    // Named as the writer's own temporaries, so that one left by a killed process is
    // removed at the next start (another process's clean-up may remove it at once, too).
    const juce::TemporaryFile probe (settingsFile, juce::TemporaryFile::useHiddenFile);
    return probe.getFile().create().wasOk();
}

bool writeSettingsBytes (const juce::File& target, const std::string& bytes, SettingsFileStamp* stampOfWrite)
{
    const auto written = writeSettingsFile (target, [&bytes] (juce::OutputStream& out)
    {
        return out.write (bytes.data(), bytes.size());
    });

    if (written && stampOfWrite != nullptr)
        stampOfWrite->record (target, bytes.data(), bytes.size());
    return written;
}
