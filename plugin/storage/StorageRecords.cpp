/*
 * Reads and writes the identifier records the header describes. read takes a bounded copy of the
 * file through platform::readRegularFile, turns each kind of failure into a Read verdict, and then
 * takes the identifier from the first line and the place from the second. holdsSettingsFolder
 * follows a record's place to the settings_id.txt there, reads it with the same read and compares
 * the two identifiers. format writes the two-line layout that read expects.
 */
#include "plugin/storage/StorageRecords.h"

#include "common/PlatformFiles.h"
#include "common/SharedFolders.h"
#include "common/StoredPath.h"

namespace storagerecords
{
    // The length and character set must both match, so upper-case digits or a 31-digit string are
    // not identifiers.
    bool isIdentifier (const juce::String& text)
    {
        return text.length() == 32 && text.containsOnly ("0123456789abcdef");
    }

    Read read (const juce::File& file, Record& record, juce::MemoryBlock& bytes)
    {
        // The maxRecordBytes bound is applied here, and bytes keeps what was read even when the
        // verdict below is damaged.
        const auto result = platform::readRegularFile (file, maxRecordBytes, bytes);
        switch (result)
        {
            case platform::FileRead::missing:
                return file.isSymbolicLink() ? Read::damaged : Read::missing;   // a link to nothing is damage
            case platform::FileRead::tooLarge:
                return Read::tooLarge;
            case platform::FileRead::notRegular:
                return Read::damaged;
            case platform::FileRead::failed:
                // Windows opens no folder as a file: one in the record's place is damage.
                return file.isDirectory() ? Read::damaged : Read::failed;
            case platform::FileRead::read:
                break;
        }

        juce::StringArray lines;
        // A one-line file leaves lines[1] out of range, which a StringArray answers with an empty
        // string, so placeRecorded stays false.
        lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize())));
        record.id = lines[0].trim();
        const auto place = lines[1].trim();
        record.placeRecorded = place.isNotEmpty();
        // Any text recorded as a place that is not a local absolute path still sets placeRecorded,
        // but place is left as an empty File.
        record.place = platform::isLocalAbsolutePath (place) ? storedpath::toFile (place) : juce::File();
        // The fields are filled before the identifier is checked, so a damaged record still
        // carries what it held.
        return isIdentifier (record.id) ? Read::record : Read::damaged;
    }

    std::optional<Record> read (const juce::File& file)
    {
        Record record;
        juce::MemoryBlock bytes;
        // Every verdict other than record, including a failed read that might succeed later,
        // yields nothing.
        return read (file, record, bytes) == Read::record ? std::optional<Record> (record) : std::nullopt;
    }

    juce::String format (const juce::String& id, const juce::File& place)
    {
        // For example, an empty place gives "id\n", and a place of /x/s gives "id\n/x/s\n".
        return id + "\n" + (place != juce::File() ? place.getFullPathName() + "\n" : juce::String());
    }

    Answer holdsSettingsFolder (const Record& record)
    {
        // A place that may not be followed gives unknown rather than no.
        if (record.place == juce::File())
            return Answer::unknown;

        Record there;
        juce::MemoryBlock bytes;
        switch (read (record.place.getChildFile (settingsIdFileName), there, bytes))
        {
            // Any other settings folder now at the place gives no.
            case Read::record:   return there.id == record.id ? Answer::yes : Answer::no;
            // A read that failed now may succeed later, so nothing is concluded.
            case Read::failed:   return Answer::unknown;
            case Read::missing:
            case Read::damaged:
            case Read::tooLarge: return Answer::no;
        }
        // This is reached only for a value outside the listed cases.
        return Answer::unknown;
    }
}
