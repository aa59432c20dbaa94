#include "common/SettingsFileWriter.h"

bool writeSettingsFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    if (target == juce::File())
        return false;

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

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

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String withCrLfLineEnds (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

bool writeSettingsText (const juce::File& target, const juce::String& text)
{
    const auto converted = withCrLfLineEnds (text);
    return writeSettingsFile (target, [&converted] (juce::OutputStream& out)
    {
        return out.write (converted.toRawUTF8(), converted.getNumBytesAsUTF8());
    });
}
