/*
 * Copies an instrument file and everything it needs into a new import folder of the storage
 * folder, checks the copy and prepares it to be listed. stageImport runs the chain:
 * isImportableFile and checkSourceContent judge the source, makeFolder creates folders, the
 * collector lists the required files, findCommonBaseFolder and stagingDestination lay them out
 * under a folder built inside a locked StagingFolder, copyFileChecked copies each, the preset
 * scanner reads the copy, and one move puts the finished import folder in place. completeImport
 * then saves the library state or withdraws the entry. isDuplicateSoundFile lets callers spot an
 * instrument already imported.
 */
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/SettingsFolderNames.h"
#include "plugin/storage/LibraryDeletion.h"
#include "plugin/storage/ListedImports.h"

#include "common/AppFolders.h"
#include "common/DebugLog.h"
#include "common/InterProcessFileLock.h"
#include "common/Platform.h"
#include "common/PlatformFiles.h"
#include "common/StoredPath.h"

#include "engine/sf2/Sf2ChunkReader.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace libraryimport
{
    juce::File getDefaultImportFolder()
    {
        // An empty File when the roaming maker folder is unknown, so callers have to check before
        // using it.
        const auto maker = getRoamingMakerFolder();
        return maker != juce::File() ? maker.getChildFile ("ImportedSoundFonts") : juce::File();
    }

    juce::File getLegacyImportFolder()
    {
        // Only the first candidate folder counts: the loop returns on its first pass, and with no
        // candidates the result is empty.
        for (const auto& folder : getAppDataCandidateFolders ("Brindle"))
            return folder.getChildFile ("ImportedSoundFonts");

        return {};
    }

    juce::File resolveImportStorageFolder (const juce::String& customStoragePath)
    {
        // A path of only white space counts as none and falls back to the default folder.
        if (customStoragePath.trim().isNotEmpty())
            return storedpath::toFile (customStoragePath);

        return getDefaultImportFolder();
    }

    juce::String normaliseRelativePath (juce::String path)
    {
        path = path.replaceCharacter ('\\', '/');
        // Backslashes become slashes first, so ".\\Samples\\a.wav" ends as "Samples/a.wav"; every
        // leading "./" is stripped, so "././a.wav" gives "a.wav".
        while (path.startsWith ("./"))
            path = path.substring (2);
        return path;
    }

    juce::String makeImportFolderStem (const juce::String& sourcePath)
    {
        const auto name = storedpath::fileName (sourcePath);
        const auto lastDot = name.lastIndexOfChar ('.');
        // Drops only the last extension: "Piano.v2.sf2" gives "Piano.v2".
        auto stem = lastDot >= 0 ? name.substring (0, lastDot) : name;

        // Characters file systems forbid become "-", then anything but ASCII letters, digits, "-",
        // "_", space and "." is dropped; "Grand: Piano" gives "Grand- Piano".
        stem = stem.replaceCharacters ("\\/?:*\"<>|", "---------");
        stem = stem.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_ .");
        // Cut to maxImportFolderStemLength characters after filtering.
        stem = stem.substring (0, maxImportFolderStemLength);

        // A name with nothing left, such as one written only in non-Latin letters, gets a fixed
        // stem, so the folder name never ends in a bare "_".
        return stem.isEmpty() ? juce::String ("ImportedInstrument") : stem;
    }

    juce::File makeUniqueImportFolder (const juce::File& storageFolder, const juce::File& source)
    {
        // The Uuid text is 32 lower-case hexadecimal digits, so the name has the form the deletion
        // rule asks for: the digits, "_", then the stem.
        return storageFolder.getChildFile (juce::Uuid().toString() + "_" + makeImportFolderStem (source.getFullPathName()));
    }

    juce::File findCommonBaseFolder (const std::vector<juce::File>& files)
    {
        if (files.empty())
            return {};

        auto base = files.front().getParentDirectory();
        for (const auto& file : files)
        {
            // Climbs from the first file's folder until every file lies inside it; /s/a/x.sf2 and
            // /s/b/y.wav give /s.
            while (file.getParentDirectory() != base && ! file.isAChildOf (base))
            {
                const auto parent = base.getParentDirectory();
                // A folder that is its own parent is a file system root; files on different drives
                // end the climb there and return that root.
                if (parent == base)
                    return base;
                base = parent;
            }
        }

        return base;
    }

    juce::File stagingDestination (const juce::File& requiredFile, const juce::File& base, const juce::File& importFolder)
    {
        const auto relative = normaliseRelativePath (requiredFile.getRelativePathFrom (base));

        // An absolute result means the file shares no root with base, as on another drive; the
        // file is then returned where it lies, and stageImport does not copy it because the
        // destination equals the file.
        if (platform::isAbsolutePath (relative))
            return requiredFile;

        if (relative.isNotEmpty() && ! relative.startsWith ("../"))
        {
            // Joined as text: the framework would take a leading "~" as the home folder.
            // A path with ".." inside it must still not lead out of the import folder.
            const juce::File destination (importFolder.getFullPathName() + juce::File::getSeparatorString() + relative);
            if (destination.isAChildOf (importFolder))
                return destination;
        }

        // The case for an empty relative path, one that climbs out with "../", or a joined path
        // that is not inside the import folder: the bare file name directly in the import folder.
        return importFolder.getChildFile (requiredFile.getFileName());
    }

    bool isImportableFile (const juce::File& file)
    {
        // Needs a regular file, not a folder, with either extension; hasFileExtension ignores
        // case, so "PIANO.SF2" passes.
        return file != juce::File()
            && platform::isRegularFile (file)
            && (file.hasFileExtension ("sf2") || file.hasFileExtension ("sfz"));
    }

    namespace
    {
        std::size_t readSource (void* data, void* destination, std::size_t byteCount)
        {
            // At most 1 MiB per call, so the count fits the stream's int argument; an error or the
            // end of the stream reads as 0 bytes.
            const auto numRead = static_cast<juce::InputStream*> (data)->read (destination, static_cast<int> (std::min<std::size_t> (byteCount, 1 << 20)));
            return numRead > 0 ? static_cast<std::size_t> (numRead) : 0;
        }

        int skipSource (void* data, std::uint64_t byteCount)
        {
            auto& in = *static_cast<juce::InputStream*> (data);
            // Skips by seeking from the current position: 1 when the seek worked, 0 when it did
            // not.
            return in.setPosition (in.getPosition() + static_cast<juce::int64> (byteCount)) ? 1 : 0;
        }

        // A RIFF "sfbk" form whose top-level chunks, each fitting in the form (which is cut
        // to the file's real length, as the reader does), lead to the "pdta" list every
        // instrument needs. A header in front of anything else (zeros, a sparse file) is
        // refused after a few reads, before a byte of it is copied.
        bool hasSoundFontStructure (juce::InputStream& source)
        {
            // Buffered, so the many small header reads do not each reach the file.
            juce::BufferedInputStream in (source, 65536);
            char header[12] {};
            if (in.read (header, sizeof (header)) != static_cast<int> (sizeof (header))
                || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "sfbk", 4) != 0)
                return false;

            const auto declared = juce::ByteOrder::littleEndianInt (header + 4);
            const auto available = static_cast<std::uint64_t> (juce::jmax<juce::int64> (0, in.getTotalLength() - 12));
            // The RIFF size counts the "sfbk" tag, hence the 4 taken off; the rest is capped by
            // the bytes after the header. Example: declared 1000 in a 500-byte file leaves
            // min(996, 488) = 488.
            std::uint64_t left = std::min<std::uint64_t> (declared < 4 ? 0 : declared - 4, available);

            Sf2Stream stream;
            stream.data = &in;
            stream.read = readSource;
            stream.skip = skipSource;
            stream.remaining = left;

            Sf2Chunk chunk;
            // Only top-level chunks are visited; each that is not "pdta" is skipped whole, and a
            // skip that fails ends the check as invalid.
            while (sf2ReadChunkHeader (stream, left, chunk))
            {
                if (chunk.is ("pdta"))
                    return true;
                if (! sf2Skip (stream, chunk.size))
                    return false;
            }
            return false;
        }
    }

    juce::String checkSourceContent (const juce::File& source)
    {
        juce::FileInputStream in (source);

        // An .sf2 is judged by its structure; any other file reaching here is an .sfz and is
        // judged as text.
        if (source.hasFileExtension ("sf2"))
            return in.openedOk() && hasSoundFontStructure (in)
                       ? juce::String()
                       : juce::String ("The SoundFont could not be opened. Check that it is a valid .sf2 file.");

        // Instrument text never holds a zero byte; a binary file does within its first bytes.
        constexpr int probeBytes = 65536;
        juce::HeapBlock<char> probe (probeBytes);
        const int numRead = in.openedOk() ? in.read (probe, probeBytes) : -1;
        const auto* bytes = reinterpret_cast<const unsigned char*> (probe.get());
        // A UTF-16 byte order mark makes the file text in spite of the zero bytes its characters
        // carry.
        const bool utf16 = numRead >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
        // A stream that did not open gives -1 and is refused; an empty file reads 0 bytes and
        // counts as text.
        const bool isText = numRead >= 0 && (utf16 || std::memchr (probe.get(), 0, static_cast<size_t> (numRead)) == nullptr);
        return isText ? juce::String() : juce::String ("The selected SFZ file is not a text file.");
    }

    bool makeFolder (const juce::File& folder)
    {
        if (folder == juce::File())
            return false;

        // An existing folder succeeds at once, which also ends the recursion up the path.
        if (folder.isDirectory())
            return true;

        // One level at a time, each judged by whether it exists afterwards: the framework's
        // creation of the whole path stops at the first level another process made first.
        const auto parent = folder.getParentDirectory();
        // A folder that is its own parent is a root that is not a directory, and the recursion
        // stops there with failure.
        if (parent == folder || ! makeFolder (parent))
            return false;

        // createDirectory's own result is not used: success is whether the folder exists now,
        // whoever made it.
        folder.createDirectory();
        return folder.isDirectory();
    }

    CopyResult copyFileChecked (const juce::File& source, const juce::File& destination)
    {
        if (! platform::isRegularFile (source))
            return CopyResult::failed;

        juce::FileInputStream in (source);
        if (! in.openedOk())
            return CopyResult::failed;

        // Taken before copying, so a source that grows or shrinks meanwhile shows as a mismatch
        // below.
        const auto expectedBytes = in.getTotalLength();
        {
            // Unbuffered: the framework's buffered flush does not report a write cut short,
            // so every write here is the system's own, and its result is checked. The stream
            // appends, so whatever was there goes first.
            if (! destination.deleteFile())
                return CopyResult::failed;

            juce::FileOutputStream out (destination, 0);
            if (! out.openedOk())
                return CopyResult::failed;

            constexpr int chunkBytes = 1 << 18;
            juce::HeapBlock<char> chunk (chunkBytes);
            juce::int64 copiedBytes = 0;

            for (;;)
            {
                const int numRead = in.read (chunk, chunkBytes);
                if (numRead <= 0)
                    break;

                // Every failed write counts as notEnoughSpace, while read errors and length
                // mismatches count as failed.
                if (! out.write (chunk, static_cast<size_t> (numRead)) || out.getStatus().failed())
                    return CopyResult::notEnoughSpace;

                copiedBytes += numRead;
            }

            // A read error, or a count that differs from the length seen at the start, fails the
            // copy.
            if (in.getStatus().failed() || copiedBytes != expectedBytes)
                return CopyResult::failed;

            out.flush();
            if (out.getStatus().failed())
                return CopyResult::notEnoughSpace;
        }

        // The size on disk is checked once more after the flush; a shorter file counts as space
        // having run out.
        return destination.getSize() == expectedBytes ? CopyResult::copied : CopyResult::notEnoughSpace;
    }

    bool isStagingFolderName (const juce::String& name)
    {
        if (! name.startsWith (stagingFolderPrefix))
            return false;

        const auto digits = name.substring (juce::String (stagingFolderPrefix).length());
        // After the prefix there must be exactly 32 lower-case hexadecimal digits, the form of the
        // Uuid text StagingFolder puts there.
        return digits.length() == 32 && digits.containsOnly ("0123456789abcdef");
    }

    namespace
    {

        /** A new staging folder of storageFolder, locked for as long as this object lives and
            deleted with everything in it when it goes. */
        class StagingFolder
        {
        public:
            // The lock file lies inside the new folder and is taken with a 0 timeout; isReady
            // tells whether the lock was taken and the folder exists.
            explicit StagingFolder (const juce::File& storageFolder)
                : folder (storageFolder.getChildFile (stagingFolderPrefix + juce::Uuid().toString())),
                  lock (std::make_unique<InterProcessFileLock> (folder.getChildFile (stagingLockFileName), 0))
            {
            }

            ~StagingFolder()
            {
                // Released first: a lock file that is still open cannot be deleted everywhere.
                lock.reset();
                folder.deleteRecursively();
            }

            bool isReady() const   { return lock->isHeld() && folder.isDirectory(); }

            const juce::File folder;

        private:
            // Held through a pointer, so the destructor can release it before deleting the folder.
            std::unique_ptr<InterProcessFileLock> lock;
        };

        // Takes staged by value, so fields set earlier, such as notice, stay in the returned
        // result.
        StagedImport failure (StagedImport staged, const juce::String& status)
        {
            staged.succeeded = false;
            staged.status = status;
            return staged;
        }
    }

    StagedImport stageImport (const juce::File& source, const juce::File& storageFolder,
                              const RequiredFilesCollector& collectRequiredFiles,
                              const PresetScanner& scanPresets, const juce::String& ownerId)
    {
        StagedImport staged;

        // Checks run before anything is created on disk: extension and file kind, then content,
        // then the storage folder.
        if (! isImportableFile (source))
            return failure (staged, "Only .sf2 and .sfz files can be imported.");

        if (const auto refusal = checkSourceContent (source); refusal.isNotEmpty())
            return failure (staged, refusal);

        if (! makeFolder (storageFolder))
            return failure (staged, "Could not create the local instrument library folder.");

        // Without its name there, a copy of this settings folder could not learn of these files.
        if (ownerId.isNotEmpty()
            && settingsfoldernames::nameThisSettingsFolder (storageFolder, ownerId) == settingsfoldernames::Naming::failed)
            staged.notice = settingsfoldernames::unnamedNotice (storageFolder);

        std::vector<juce::String> requiredPaths;
        juce::String error;
        // The collector fills requiredPaths or gives the error text to show; the source itself has
        // to be among the paths, or no staged file is found below.
        if (! collectRequiredFiles (source, requiredPaths, error))
            return failure (staged, error);

        // Only the name is chosen here; nothing exists at importFolder until the final move.
        staged.importFolder = makeUniqueImportFolder (storageFolder, source);

        // The copy is built under the import folder's own name inside the staging folder.
        const auto staging = std::make_shared<StagingFolder> (storageFolder);
        const auto building = staging->folder.getChildFile (staged.importFolder.getFileName());
        if (! staging->isReady() || ! makeFolder (building))
            return failure (staged, "Could not create a local folder for the imported instrument.");

        std::vector<juce::File> requiredFiles;
        for (const auto& path : requiredPaths)
        {
            const auto file = storedpath::toFile (path);
            if (file == juce::File())
                return failure (staged, "Could not copy the imported instrument files into the local library.");
            requiredFiles.push_back (file);
        }

        const auto base = findCommonBaseFolder (requiredFiles);
        juce::File stagedFile;

        for (const auto& file : requiredFiles)
        {
            // Each file keeps its place relative to base: with base /s, /s/Samples/a.wav goes to
            // building/Samples/a.wav.
            const auto destination = stagingDestination (file, base, building);

            if (! makeFolder (destination.getParentDirectory()))
                return failure (staged, "Could not create the imported instrument folder structure.");

            // A destination equal to the file means the file stays where it lies, so it is not
            // copied.
            if (destination != file)
            {
                const auto copied = copyFileChecked (file, destination);
                if (copied == CopyResult::notEnoughSpace)
                    return failure (staged, notEnoughSpaceStatus);
                if (copied != CopyResult::copied)
                    return failure (staged, "Could not copy the imported instrument files into the local library.");
            }

            // Paths are compared ignoring case to find which destination is the instrument itself.
            if (file.getFullPathName().equalsIgnoreCase (source.getFullPathName()))
                stagedFile = destination;
        }

        // Fails when the source was not among the required files or its copy is missing.
        if (stagedFile == juce::File() || ! stagedFile.existsAsFile())
            return failure (staged, "The imported instrument could not be staged into the local library.");

        // A fresh identifier for the library entry, separate from the Uuid in the folder name.
        staged.entry.identifier = juce::Uuid().toString();
        staged.entry.displayName = source.getFileNameWithoutExtension();
        staged.entry.isIncludedContent = false;

        // Scans the staged copy, not the source, so the presets describe the files that are kept.
        if (! scanPresets (stagedFile, staged.entry.presets, error))
            return failure (staged, error);

        // Complete and scanned: only now does the import folder appear, whole, in one move.
        // The marker says that the library list does not hold it yet, and names the staging
        // folder whose lock stays held until it does.
        // The owner is recorded first, so the folder never appears without it.
        if ((ownerId.isNotEmpty() && ! ownerrecords::recordOwner (building, ownerId))
            || ! building.getChildFile (pendingImportMarkerName).replaceWithText (staging->folder.getFileName())
            || ! building.moveFileTo (staged.importFolder))
            return failure (staged, "The imported instrument could not be staged into the local library.");
        platform::flushFolderToDevice (storageFolder);
        // The staging lock now lives with the result; the marker names that staging folder until
        // the library list holds the import.
        staged.aliveLock = staging;

        // The stored path is rebuilt under the final import folder, since building is gone after
        // the move; a file left outside building keeps its own path.
        staged.entry.storedFilePath = stagedFile.isAChildOf (building)
            ? staged.importFolder.getFullPathName() + juce::File::getSeparatorString() + stagedFile.getRelativePathFrom (building)
            : stagedFile.getFullPathName();

        staged.succeeded = true;
        return staged;
    }

    bool completeImport (int libraryIndex, const juce::String& displayName, bool loadAfterImport,
                         const ImportCompletion& steps)
    {
        // Saves the library state; on failure the entry is withdrawn with a status naming it,
        // observers are notified and false is returned.
        const auto saveOrWithdraw = [&steps, &displayName]
        {
            if (steps.saveLibraryState())
                return true;
            steps.withdraw ("Could not import " + displayName + ".");
            steps.notifyStateChanged();
            return false;
        };

        if (loadAfterImport)
        {
            // A failed load still saves the state, keeping the entry, and notifies here only if
            // that save worked, since saveOrWithdraw notifies on its own failure; the result is
            // false either way.
            if (! steps.loadLibrary (libraryIndex))
            {
                if (saveOrWithdraw())
                    steps.notifyStateChanged();
                return false;
            }

            if (! saveOrWithdraw())
                return false;
            // After a load the status goes through setStatusWhileLoading, and no state change is
            // sent from here.
            steps.setStatusWhileLoading ("Imported and loaded " + displayName + ".");
            return true;
        }

        if (! saveOrWithdraw())
            return false;
        steps.setStatus ("Imported " + displayName + " into the local library.");
        steps.notifyStateChanged();
        return true;
    }

    bool isSameInstrumentFile (const juce::File& stored, const juce::File& candidate)
    {
        // Equal paths, ignoring case, always count as the same file, whatever the type.
        if (stored.getFullPathName().equalsIgnoreCase (candidate.getFullPathName()))
            return true;

        // Beyond equal paths, only SoundFonts are compared by content; an .sfz at another path
        // never counts as a duplicate.
        if (! candidate.hasFileExtension ("sf2"))
            return false;

        if (! stored.getFileName().equalsIgnoreCase (candidate.getFileName()))
            return false;

        // File::getSize is 0 for a file it cannot read, which is what the comparison wants.
        if (stored.getSize() != candidate.getSize())
            return false;

        // SHA-256 of both files, reached only when names and sizes agree, so whole files are
        // hashed only for likely matches.
        return juce::SHA256 (stored) == juce::SHA256 (candidate);
    }

    bool isDuplicateSoundFile (const std::vector<ImportedLibrary>& entries, const juce::File& candidate)
    {
        for (const auto& entry : entries)
        {
            const auto stored = storedpath::toFile (entry.storedFilePath);
            // Entries whose stored path gives no file are skipped.
            if (stored != juce::File() && isSameInstrumentFile (stored, candidate))
                return true;
        }

        return false;
    }
}
