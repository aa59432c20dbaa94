/*
 * Lists the included starter sounds and keeps the list of starter sounds the user hid. The folders
 * from getIncludedSoundFontFolders are walked by listFilesRecursively. buildIncludedEntries
 * filters those files and scans each one into an entry, and mergeIncludedEntries swaps the entries
 * into the library list, keeping earlier preset caches. Writers of the hidden list re-read and
 * rewrite it whole under an inter-process lock. readHiddenList takes the same lock only so its
 * open handle does not block a writer's replace.
 */
#include "plugin/IncludedLibraries.h"

#include "common/AppFolders.h"
#include "common/InterProcessFileLock.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"
#include "common/StoredPath.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <set>

namespace includedlibraries
{
    std::vector<juce::File> getIncludedSoundFontFolders()
    {
        std::vector<juce::File> folders;
        // Roaming folders are pushed first, and buildIncludedEntries visits folders in this order,
        // so a roaming file becomes the earlier entry that later files are checked against as
        // duplicates.
        for (const auto& folder : getAppDataCandidateFolders (makerFolderName))
            folders.push_back (folder.getChildFile ("IncludedSoundFonts"));
        for (const auto& folder : getProgramDataCandidateFolders (makerFolderName))
            folders.push_back (folder.getChildFile ("IncludedSoundFonts"));
        return folders;
    }

    juce::String makeIncludedLibraryIdentifier (const juce::String& path)
    {
        // Normalising first makes "C:\Sounds\A.sf2" and "c:/sounds/a.sf2" hash alike, so a path
        // that changes only in case or separator keeps its identifier.
        const auto key = path.toLowerCase().replaceCharacter ('\\', '/');
        return "included-" + juce::SHA256 (key.toUTF8()).toHexString().substring (0, 24);
    }

    bool isInsideFolders (const juce::String& path, const std::vector<juce::File>& folders)
    {
        const auto file = storedpath::toFile (path);
        if (file == juce::File())
            return false;

        return std::any_of (folders.begin(), folders.end(), [&file] (const juce::File& folder)
        {
            return folder != juce::File() && file.isAChildOf (folder);
        });
    }

    std::optional<juce::File> mapLegacyStarterFile (const juce::File& file, int& program)
    {
        const auto name = file.getFileName();

        for (const auto& row : legacyStarterTable)
        {
            // The comparison is exact, so "starter piano.sf2" is not mapped and is listed as an
            // ordinary file.
            if (name != row.fileName)
                continue;

            const auto bank = file.getSiblingFile (starterBankFileName);
            // program is written only after the bank is found, so a failed mapping leaves the
            // caller's value as it was.
            if (! bank.existsAsFile())
                return std::nullopt;

            program = row.program;
            return bank;
        }

        return std::nullopt;
    }

    bool migrateLegacyIncludedIdentifier (juce::String& identifier, int& program,
                                          const std::vector<juce::File>& folders)
    {
        // Identifiers not made by makeIncludedLibraryIdentifier are rejected here, before the up
        // to four hashes per folder below.
        if (! identifier.startsWith ("included-"))
            return false;

        for (const auto& folder : folders)
        {
            if (folder == juce::File())
                continue;

            for (const auto& row : legacyStarterTable)
            {
                // The hash cannot be reversed, so each legacy name's identifier is recomputed at
                // each folder and compared. Only the bank has to exist there, not the legacy file.
                if (makeIncludedLibraryIdentifier (folder.getChildFile (row.fileName).getFullPathName()) != identifier)
                    continue;

                const auto bank = folder.getChildFile (starterBankFileName);
                // With no bank in this folder the search goes on, so a later folder that holds
                // both the name and the bank can still match.
                if (! bank.existsAsFile())
                    continue;

                identifier = makeIncludedLibraryIdentifier (bank.getFullPathName());
                program = row.program;
                return true;
            }
        }

        return false;
    }

    namespace
    {
        void collectFiles (const juce::File& folder, std::set<juce::uint64>& visitedFolders,
                           std::vector<juce::File>& out)
        {
            // A folder's identity follows links, so a link back to an ancestor is seen again.
            const auto identity = folder.getFileIdentifier();
            // A folder whose identity cannot be read (0) is skipped with all its contents. A
            // repeated identity means a link led back to a folder already searched.
            if (identity == 0 || ! visitedFolders.insert (identity).second)
                return;

            // Only one level is listed here. The recursion is done by hand so visitedFolders can
            // stop link cycles.
            auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                   juce::File::FollowSymlinks::yes);

            std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
            {
                const auto byName = a.getFileName().compareIgnoreCase (b.getFileName());
                // Names equal ignoring case are ordered case-sensitively, so the order never
                // depends on the file system. For example, "A.sf2" and "a.sf2" compare equal
                // ignoring case, and "A.sf2" then sorts first.
                return byName != 0 ? byName < 0 : a.getFileName() < b.getFileName();
            });

            for (const auto& child : children)
            {
                // Subfolders are descended at their sorted position, which gives depth-first
                // order.
                if (child.isDirectory())
                    collectFiles (child, visitedFolders, out);
                else
                    out.push_back (child);
            }
        }
    }

    std::vector<juce::File> listFilesRecursively (const juce::File& folder)
    {
        std::vector<juce::File> files;
        std::set<juce::uint64> visitedFolders;

        if (folder != juce::File() && folder.isDirectory())
            collectFiles (folder, visitedFolders, files);

        return files;
    }

    juce::File getHiddenListFile()
    {
        return getRoamingMakerFile ("hidden_included_libraries.txt");
    }

    namespace
    {
        juce::StringArray readHiddenNames (const juce::File& file)
        {
            juce::StringArray names;
            if (file == juce::File() || ! file.existsAsFile())
                return names;

            // Whitespace and blank lines are dropped, so a hand-edited list still matches file
            // names.
            for (const auto& line : juce::StringArray::fromLines (readSettingsText (file)))
            {
                const auto name = line.trim();
                if (name.isNotEmpty())
                    names.add (name);
            }

            return names;
        }
    }

    juce::StringArray readHiddenList (const juce::File& file)
    {
        if (file == juce::File() || ! file.existsAsFile())
            return {};

        // Writers replace the file whole; the lock only keeps a reader's open handle from
        // making a writer's replace fail where open files cannot be replaced (Windows).
        // Without the lock the file is read all the same.
        const InterProcessFileLock fileLock (InterProcessFileLock::lockFileFor (file), InterProcessFileLock::settingsTimeoutForThisThreadMs());
        return readHiddenNames (file);
    }

    bool addHiddenName (const juce::File& file, const juce::String& fileName)
    {
        if (file == juce::File())
            return false;

        // Every process re-reads and rewrites the list under this lock, so hides made at
        // the same moment in several hosts all stay.
        const InterProcessFileLock fileLock (InterProcessFileLock::lockFileFor (file), InterProcessFileLock::settingsTimeoutForThisThreadMs());
        // Without the lock, a rewrite could drop a name another process hid at the same moment, so
        // the call fails instead and changes nothing.
        if (! fileLock.isHeld())
            return false;

        auto names = readHiddenNames (file);
        if (! names.contains (fileName, true))
            names.add (fileName);

        return writeSettingsText (file, names.joinIntoString ("\n") + "\n");
    }

    bool clearHiddenList (const juce::File& file)
    {
        // With no settings folder there is no list, which counts as cleared.
        if (file == juce::File())
            return true;

        const InterProcessFileLock fileLock (InterProcessFileLock::lockFileFor (file), InterProcessFileLock::settingsTimeoutForThisThreadMs());
        // An absent file counts as cleared, but only when the lock is held.
        return fileLock.isHeld() && (! file.exists() || file.deleteFile());
    }

    std::vector<ImportedLibrary> buildIncludedEntries (const std::vector<juce::File>& folders,
                                                       const juce::StringArray& hidden,
                                                       const libraryimport::PresetScanner& scanPresets)
    {
        std::vector<ImportedLibrary> entries;

        for (const auto& folder : folders)
        {
            for (const auto& file : listFilesRecursively (folder))
            {
                if (! file.existsAsFile() || ! (file.hasFileExtension ("sf2") || file.hasFileExtension ("sfz")))
                    continue;

                int unusedProgram = 0;
                // The legacy file is skipped only when the bank lies beside it, because the bank
                // is then listed in its own right. The program is not needed here.
                if (mapLegacyStarterFile (file, unusedProgram).has_value())
                    continue;

                // Hidden names are matched by file name alone, so a hidden name is hidden in every
                // folder and subfolder.
                if (hidden.contains (file.getFileName(), true))
                    continue;

                if (libraryimport::isDuplicateSoundFile (entries, file))
                    continue;

                ImportedLibrary entry;
                // The identifier comes from the full path, so the same file name in another folder
                // gets another identifier.
                entry.identifier = makeIncludedLibraryIdentifier (file.getFullPathName());
                entry.displayName = file.getFileNameWithoutExtension();
                entry.storedFilePath = file.getFullPathName();
                entry.isIncludedContent = true;

                juce::String error;
                // A failed scan still lists the file, and its error text is dropped.
                // mergeIncludedEntries may refill the presets from the previous list.
                if (! scanPresets (file, entry.presets, error))
                    entry.presets.clear();

                entries.push_back (std::move (entry));
            }
        }

        return entries;
    }

    bool mergeIncludedEntries (std::vector<ImportedLibrary>& libraries, std::vector<ImportedLibrary> included)
    {
        std::vector<ImportedLibrary> merged;
        merged.reserve (libraries.size() + included.size());

        // Old included entries are dropped here. Their caches are read back from libraries below.
        for (const auto& entry : libraries)
            if (! entry.isIncludedContent)
                merged.push_back (entry);

        for (auto& entry : included)
        {
            if (entry.presets.empty())
            {
                for (const auto& previous : libraries)
                {
                    // The match is on the exact stored path string, and the first previous entry
                    // with presets wins.
                    if (previous.isIncludedContent && previous.storedFilePath == entry.storedFilePath
                        && ! previous.presets.empty())
                    {
                        entry.presets = previous.presets;
                        break;
                    }
                }
            }

            merged.push_back (std::move (entry));
        }

        // Entries are compared position by position, and presets only by count. Example: libraries
        // [imported X, included A with 3 presets] and included [A with no presets after a failed
        // scan] give A refilled with 3 presets, equal fields at each index, and false.
        bool changed = merged.size() != libraries.size();
        for (size_t i = 0; ! changed && i < merged.size(); ++i)
        {
            const auto& a = merged[i];
            const auto& b = libraries[i];
            changed = a.identifier != b.identifier || a.displayName != b.displayName
                   || a.storedFilePath != b.storedFilePath || a.isIncludedContent != b.isIncludedContent
                   || a.presets.size() != b.presets.size();
        }

        // The list is replaced even when false is returned, so changed preset contents of equal
        // count still take effect.
        libraries = std::move (merged);
        return changed;
    }
}
