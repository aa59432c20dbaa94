#pragma once

#include <juce_core/juce_core.h>

class SettingsFileStamp;

#include <functional>
#include <string>

/** Writes a settings file so that it is never lost or half-written.

    The content goes to a hidden temporary file beside the target through a buffered
    stream (16384 bytes); the temporary file replaces the target only when the stream
    opened, every write succeeded, the final flush succeeded and the closed temporary file
    holds as many bytes as were written. Otherwise the old file
    stays as it was and false is returned. The temporary file's data reaches the device
    before it replaces the target, and the folder's entries after. The target's folder is created when
    missing. The new file keeps the permissions of the one it replaces; a first one gets
    0666 less the umask.

    writeContent writes the whole content and returns false when a write failed.
*/
bool writeSettingsFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent);

/** Writes text as UTF-8 without a byte-order mark, every line feed written as "\r\n". A
    written file is recorded in stampOfWrite when given (call it holding the file's lock). */
bool writeSettingsText (const juce::File& target, const juce::String& text, SettingsFileStamp* stampOfWrite = nullptr);

/** Writes bytes as they are (text whose line ends are already "\r\n"). A written file is
    recorded in stampOfWrite when given (call it holding the file's lock). */
bool writeSettingsBytes (const juce::File& target, const std::string& bytes, SettingsFileStamp* stampOfWrite = nullptr);

/** The text with every line feed (bare or already preceded by "\r") as "\r\n". */
juce::String withCrLfLineEnds (const juce::String& text);

/** Removes the hidden temporary files that writes of the plug-in's settings files left in
    folder when their process died; never one that a running writer still holds. */
void removeStaleSettingsTemporaries (const juce::File& folder);

/** Whether changes to settingsFile could be saved now: its lock file opens (another
    process may hold it) and a new file can be made beside it (left again at once). False
    for a folder that takes no new files (read-only, a restored backup) or a lock file
    that cannot be opened.
*/
bool settingsFolderTakesChanges (const juce::File& settingsFile);
