/*
 * Locates, reads and writes the file that holds the default library identifier; reading treats a
 * missing file as having no identifier.
 */
#include "plugin/DefaultLibrary.h"

#include "common/AppFolders.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"

namespace defaultlibrary
{
    juce::File getDefaultLibraryFile()
    {
        return getRoamingMakerFile ("default_library.txt");
    }

    juce::String readIdentifier (const juce::File& file)
    {
        if (file == juce::File() || ! file.existsAsFile())
            return {};

        return readSettingsText (file).trim();
    }

    bool writeIdentifier (const juce::File& file, const juce::String& identifier)
    {
        return writeSettingsFile (file, [&identifier] (juce::OutputStream& out)
        {
            // getNumBytesAsUTF8 leaves out the terminating zero, so the file holds the
            // identifier's bytes and nothing else.
            return out.write (identifier.toRawUTF8(), identifier.getNumBytesAsUTF8());
        });
    }
}
