#include "plugin/storage/ListedImports.h"
#include "plugin/LibraryStateFile.h"
#include "plugin/LibraryXml.h"

#include "common/PlatformFiles.h"
#include "common/SettingsXml.h"
#include "common/StoredPath.h"

namespace listedimports
{
    bool readListedPaths (const juce::File& libraryStateFile, juce::StringArray& paths, SettingsFileStamp* stampOfGoodRead,
                          juce::int64 maxBytes)
    {
        if (libraryStateFile == juce::File() || ! libraryStateFile.exists())
            return true;

        // Writers replace the file whole, so it reads whole without its lock too.
        const auto read = readSettingsXml (libraryStateFile, "BrindleState", false,
                                     maxBytes >= 0 ? juce::jmin (maxBytes, librarystate::maxFileBytes) : librarystate::maxFileBytes,
                                     stampOfGoodRead);
        if (read.damaged || read.xml == nullptr)
            return false;

        if (const auto entries = libraryxml::readImportedLibraries (juce::ValueTree::fromXml (*read.xml), nullptr))
            for (const auto& entry : *entries)
                paths.add (entry.storedFilePath);
        return true;
    }

    bool ListReader::read (const juce::File& libraryStateFile, juce::StringArray& paths)
    {
        if (! (stampValid && stamp.stillHolds (libraryStateFile)))
        {
            juce::StringArray now;
            stamp.clear();
            stampValid = false;
            if (! readListedPaths (libraryStateFile, now, &stamp))
                return false;
            lastRead = std::move (now);
            // A missing file records no stamp: it is looked for again next time.
            stampValid = libraryStateFile.existsAsFile();
        }

        paths.addArray (lastRead);
        return true;
    }

    bool anyLiesIn (const juce::StringArray& storedPaths, const juce::File& folder)
    {
        const auto name = folder.getFileName();
        if (folder == juce::File() || name.isEmpty())
            return false;

        for (const auto& path : storedPaths)
        {
            // The folder's own name must appear in the path under any spelling of the folders
            // above it: only then is the one ancestor of that name compared by identity.
            if (! path.containsIgnoreCase (name))
                continue;

            const auto stored = storedpath::toFile (path);
            if (stored == juce::File())
                continue;
            if (stored.isAChildOf (folder))
                return true;

            for (auto above = stored.getParentDirectory(); above != above.getParentDirectory(); above = above.getParentDirectory())
                if (above.getFileName().equalsIgnoreCase (name) && platform::isSameFolder (above, folder))
                    return true;
        }

        return false;
    }
}
