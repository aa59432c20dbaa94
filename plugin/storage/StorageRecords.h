#pragma once

#include <juce_core/juce_core.h>

/** The small records that tell settings folders apart: settings_id.txt in a settings folder,
    an owner file in an import folder, a name in a storage folder. Each holds a settings
    folder's identifier (32 lower-case hexadecimal digits) on its first line and, but for
    settings_id.txt, that settings folder's place on the second.

    Records in a storage folder can be written by any user or program that can write the
    folder: they are read bounded, never through anything but a regular file, and the place
    they name is only ever followed when it is a local absolute path.

    Any thread; no locks.
*/
namespace storagerecords
{
    /** Far above an identifier with a place of any length; bounds what a hostile file costs. */
    constexpr juce::int64 maxRecordBytes = 65536;

    /** The file in a settings folder that holds its identifier. */
    constexpr const char* settingsIdFileName = "settings_id.txt";

    bool isIdentifier (const juce::String& text);

    struct Record
    {
        juce::String id;
        bool placeRecorded = false;   // owner files written before places were hold none
        juce::File place;             // the place when it may be followed (a local absolute
                                      // path); empty otherwise
    };

    enum class Read
    {
        record,      // holds an identifier
        missing,     // nothing at the path
        damaged,     // read whole, but holds no identifier (or a link to nothing, a folder, a pipe)
        tooLarge,
        failed       // could not be read now (too many open files, an I/O error, no permission)
    };

    /** Reads file into record; bytes keeps what was read, for keeping a damaged file aside. */
    Read read (const juce::File& file, Record& record, juce::MemoryBlock& bytes);

    /** The record when file holds one; nothing otherwise. */
    std::optional<Record> read (const juce::File& file);

    /** The text of a record: id, and place when it is not empty. */
    juce::String format (const juce::String& id, const juce::File& place);

    enum class Answer { no, yes, unknown };

    /** Whether place holds a settings folder whose identifier is id: yes, no (nothing there,
        or another identifier: the folder moved away or another one took its place), or
        unknown (it cannot be read now, or place is not one that may be followed).
    */
    Answer holdsSettingsFolder (const Record& record);
}
