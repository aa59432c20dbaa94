#pragma once

#include "common/SettingsFileStamp.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** Deeper than anything the plug-in writes (its deepest file nests four levels, a host state
    a few more), far below what the framework's recursive XML reader survives.
*/
constexpr int maxSettingsXmlDepth = 32;

/** The largest settings file read: far beyond any real one, it keeps a hostile file from
    taking the memory. */
constexpr juce::int64 maxSettingsFileBytes = 64 * 1024 * 1024;

/** The most "(damaged ...)" copies kept beside one settings file; older ones go first. */
constexpr int maxDamagedSettingsCopies = 8;

/** A settings file's bytes; nothing when it is missing, unreadable, larger than
    maxSettingsFileBytes or not a regular file (a pipe or a device in its place is never
    opened for a blocking or endless read). */
std::optional<juce::MemoryBlock> readSettingsBytes (const juce::File& file);

/** A settings file's text (UTF-8); empty where readSettingsBytes gives nothing. */
juce::String readSettingsText (const juce::File& file);

/** Whether no element of the UTF-8 text nests deeper than maxDepth. An iterative scan, safe
    on any bytes; outside XML (settings files, host states) passes it before the framework's
    recursive reader sees it. A document type declaration fails it too: nothing the plug-in
    writes has one, and the reader expands its entities into further elements.
*/
bool xmlNestingWithin (const char* utf8, size_t numBytes, int maxDepth);

/** One settings file as read at start-up or before a change. */
struct SettingsXmlRead
{
    std::unique_ptr<juce::XmlElement> xml;   // null when the file is missing or damaged
    bool damaged = false;                    // exists but is empty, unreadable, not XML (a
                                             // closing tag that names another element counts),
                                             // nested too deep or has another root element
    juce::File keptAs;                       // where a damaged file was moved; empty when the
                                             // move failed and the file is still in place
    bool tooLarge = false;                   // damaged only in being larger than the limit
    juce::int64 limitBytes = 0;              // the limit it was read with
};

/** Reads a settings file whose root element must be rootTag. A damaged one is moved aside,
    beside it, as "<stem> (damaged YYYY-MM-DD HH-MM-SS)<ext>" ("too large" in place of
    "damaged" for one above the limit), so no save ever overwrites it.
    A damaged file put back again and again stays bounded: when a kept copy already holds
    the same bytes, the file is removed and that copy named, and only the newest
    maxDamagedSettingsCopies copies are kept.

    Call it holding the file's InterProcessFileLock, so that a file another process has just
    rewritten is never taken for the damaged one. When damaged is true and keptAs is empty,
    the damaged file is still in place and must not be overwritten. Without setAsideDamaged
    a damaged file stays in place (a read without the lock). A file larger than maxBytes
    counts as damaged (tooLarge). A good read is recorded in stampOfGoodRead when given.
*/
SettingsXmlRead readSettingsXml (const juce::File& file, const juce::String& rootTag, bool setAsideDamaged = true,
                                 juce::int64 maxBytes = maxSettingsFileBytes, SettingsFileStamp* stampOfGoodRead = nullptr);

/** Moves file aside, beside it, as "<stem> (<what> YYYY-MM-DD HH-MM-SS)<ext>" (what says what
    happened to it: "damaged", "too large"), whatever stands there (a folder, a pipe, a link).
    When a kept copy under the same word already holds bytes (when given), the file is removed and that copy
    named; only the newest maxDamagedSettingsCopies copies under each word are kept. Where the
    file now is, or an empty File when it could not be moved. Call it holding the file's lock.
*/
juce::File keepDamagedSettingsFile (const juce::File& file, const juce::MemoryBlock* bytes, const juce::String& what);

/** The status text for a damaged settings file: its name and where it was kept. */
juce::String damagedSettingsMessage (const juce::File& file, const juce::File& keptAs);

/** The status text for a settings file that was larger than limitBytes: its name, the
    limit and where it was kept. */
juce::String tooLargeSettingsMessage (const juce::File& file, const juce::File& keptAs, juce::int64 limitBytes);

/** The status text for a file read as damaged: too large or damaged, as it was. */
juce::String unreadSettingsMessage (const juce::File& file, const SettingsXmlRead& read);
