/*
 * Reads, checks and sets aside the plug-in's XML settings files. readSettingsXml reads the file
 * through platform::readRegularFile with a size limit. It runs scanMarkup with name checks and a
 * depth limit before the framework parses the text, and it accepts only the expected root tag. A
 * good read is recorded in the caller's SettingsFileStamp. Anything else marks the result damaged,
 * and on request keepDamagedSettingsFile moves the file aside under a timestamped name, reusing an
 * identical earlier copy and trimming old copies to maxDamagedSettingsCopies. The message
 * functions turn a result into text for the user.
 */
#include "common/SettingsXml.h"

#include "common/PlatformFiles.h"

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
    bool startsWith (const char* p, const char* end, const char* text)
    {
        const auto length = std::strlen (text);
        // The length check comes first, so memcmp never reads past end.
        return static_cast<size_t> (end - p) >= length && std::memcmp (p, text, length) == 0;
    }

    // The first byte after the next occurrence of terminator, or end.
    const char* skipPast (const char* p, const char* end, const char* terminator)
    {
        const auto length = std::strlen (terminator);
        // Stops once fewer bytes than the terminator remain, so an unterminated comment or tag
        // runs to end.
        for (; static_cast<size_t> (end - p) >= length; ++p)
            if (std::memcmp (p, terminator, length) == 0)
                return p + length;
        return end;
    }

    bool isSpace (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }
}

namespace
{
    // One pass over the markup. With names, every closing tag must close the element it
    // names and every element must be closed: the framework's reader accepts a closing tag
    // with any name, so a changed byte in one would go unnoticed.
    bool scanMarkup (const char* utf8, size_t numBytes, int maxDepth, bool checkNames)
    {
        const char* p = utf8;
        const char* const end = utf8 + numBytes;
        // Views into the caller's buffer, holding the name of each unclosed element; filled only
        // when checkNames is set.
        std::vector<std::string_view> open;
        int depth = 0;

        // A name runs until a space, '>', '/', '<' or end: "<a/>" gives "a", and "<a b='1'>" gives
        // "a".
        const auto nameAt = [end] (const char* start)
        {
            auto q = start;
            while (q < end && ! isSpace (*q) && *q != '>' && *q != '/' && *q != '<')
                ++q;
            return std::string_view (start, static_cast<size_t> (q - start));
        };

        while (p < end)
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }

            if (startsWith (p, end, "<!--"))
                p = skipPast (p + 4, end, "-->");
            else if (startsWith (p, end, "<![CDATA["))
                p = skipPast (p + 9, end, "]]>");
            else if (startsWith (p, end, "<!"))
                return false;
            else if (startsWith (p, end, "<?"))
                p = skipPast (p + 2, end, "?>");
            else if (startsWith (p, end, "</"))
            {
                // With names, "</b>" after "<a>" fails. Without names, a closing tag with no open
                // element only keeps depth from dropping below zero.
                if (checkNames && (open.empty() || open.back() != nameAt (p + 2)))
                    return false;
                if (! open.empty())
                    open.pop_back();
                depth = juce::jmax (0, depth - 1);
                p = skipPast (p + 2, end, ">");
            }
            else
            {
                // Depth counts each opening tag, so "<a><b><c>" with maxDepth 2 fails at c.
                if (++depth > maxDepth)
                    return false;
                if (checkNames)
                    open.push_back (nameAt (p + 1));

                // The tag's attributes: a quote opens a value only after '=', as in the
                // reader; a '<' before the tag closes starts the next tag (counted, never
                // skipped).
                char previous = '<';
                for (++p; p < end && *p != '>' && *p != '<'; ++p)
                {
                    if ((*p == '"' || *p == '\'') && previous == '=')
                    {
                        const char quote[2] = { *p, 0 };
                        // skipPast returns the byte after the closing quote; minus one leaves p on
                        // the quote for the loop's ++p. In a="x>y", the '>' inside the value does
                        // not close the tag.
                        p = skipPast (p + 1, end, quote) - 1;
                        previous = *p;
                        continue;
                    }
                    if (! isSpace (*p))
                        previous = *p;
                }

                if (p < end && *p == '>')
                {
                    // A '/' as the last non-space byte makes the tag self-closing, as in "<a/>":
                    // the depth and the name it added are taken back.
                    if (previous == '/')
                    {
                        --depth;
                        if (checkNames)
                            open.pop_back();
                    }
                    ++p;
                }
                else if (checkNames)
                {
                    // A tag cut off by '<' or by the end fails only with names; without them the
                    // scan goes on from that '<'.
                    return false;
                }
            }
        }
        // With names, every opened element must have been closed by the end.
        return ! checkNames || open.empty();
    }
}

bool xmlNestingWithin (const char* utf8, size_t numBytes, int maxDepth)
{
    // Depth only: names are not compared, so mismatched closing tags pass.
    return scanMarkup (utf8, numBytes, maxDepth, false);
}

std::optional<juce::MemoryBlock> readSettingsBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    // Missing, not regular, too large or failed all give nothing, with no way to tell them apart.
    if (platform::readRegularFile (file, maxSettingsFileBytes, data) != platform::FileRead::read)
        return std::nullopt;
    return data;
}

juce::String readSettingsText (const juce::File& file)
{
    const auto data = readSettingsBytes (file);
    // An unreadable file gives the same empty string as an empty file.
    return data.has_value() ? juce::String::fromUTF8 (static_cast<const char*> (data->getData()), static_cast<int> (data->getSize()))
                            : juce::String();
}

namespace
{
    struct DamagedCopy
    {
        juce::File file;
        juce::String stamp;   // "YYYY-MM-DD HH-MM-SS"
        int number = 1;       // the " (N)" a second copy of the same second gets
    };

    // The kept copies of file under what (e.g. "damaged"), oldest first.
    std::vector<DamagedCopy> findDamagedCopies (const juce::File& file, const juce::String& what)
    {
        // For library_state.xml kept as "damaged", the prefix is "library_state (damaged ".
        const auto prefix = file.getFileNameWithoutExtension() + " (" + what + " ";
        const auto extension = file.getFileExtension();

        std::vector<DamagedCopy> copies;
        for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*",
                                                                juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            const auto name = entry.getFile().getFileName();
            if (! name.startsWith (prefix) || ! name.endsWith (extension) || entry.isDirectory())
                continue;

            const auto rest = name.substring (prefix.length(), name.length() - extension.length());
            // The stamp is the text up to the first ')'; a following "(2)" sets number to 2.
            DamagedCopy copy { entry.getFile(), rest.upToFirstOccurrenceOf (")", false, false) };
            const auto suffix = rest.fromFirstOccurrenceOf (")", false, false).trim();
            if (suffix.startsWith ("(") && suffix.endsWith (")"))
                copy.number = suffix.substring (1, suffix.length() - 1).getIntValue();
            copies.push_back (copy);
        }

        std::sort (copies.begin(), copies.end(), [] (const DamagedCopy& a, const DamagedCopy& b)
        {
            // Stamps are year-first and zero-padded, so string order is time order, and the number
            // orders copies within one second.
            return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
        });
        return copies;
    }
}

juce::File keepDamagedSettingsFile (const juce::File& file, const juce::MemoryBlock* bytes, const juce::String& what)
{
    auto copies = findDamagedCopies (file, what);

    // When a kept copy already holds the same bytes, the file is deleted and that copy returned
    // rather than keeping a duplicate; a failed delete returns an empty File.
    if (bytes != nullptr)
    {
        for (const auto& copy : copies)
        {
            if (copy.file.getSize() != static_cast<juce::int64> (bytes->getSize()))
                continue;

            const auto kept = readSettingsBytes (copy.file);
            if (kept.has_value() && *kept == *bytes)
                return file.deleteFile() ? copy.file : juce::File();
        }
    }

    // Numbered after every copy of the same second, never in a gap an older one left:
    // the newest copy must also sort newest.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    // With copies of this second numbered 1 and 3, the new one becomes 4.
    int number = 1;
    for (const auto& copy : copies)
        if (copy.stamp == stamp)
            number = juce::jmax (number, copy.number + 1);

    const auto keptAs = file.getSiblingFile (file.getFileNameWithoutExtension() + " (" + what + " " + stamp + ")"
                                             + (number > 1 ? "(" + juce::String (number) + ")" : juce::String())
                                             + file.getFileExtension())
                            .getNonexistentSibling (true);
    // Moved as it is, whatever it is: a folder, a pipe or a link in the file's place goes
    // aside too, never opened. The framework refuses to move a dangling link.
    const bool moved = file.exists() ? file.moveFileTo (keptAs)
                                     : file.isSymbolicLink() && std::rename (file.getFullPathName().toRawUTF8(),
                                                                             keptAs.getFullPathName().toRawUTF8()) == 0;
    if (! moved)
        return {};

    // copies excludes the new copy. With a maximum of 5 and 5 old copies, only i = 0 passes, so
    // the oldest goes and 5 remain. The sum is written this way so it cannot wrap below zero.
    for (size_t i = 0; i + maxDamagedSettingsCopies < copies.size() + 1; ++i)
        copies[i].file.deleteRecursively (false);

    return keptAs;
}

SettingsXmlRead readSettingsXml (const juce::File& file, const juce::String& rootTag, bool setAsideDamaged,
                                 juce::int64 maxBytes, SettingsFileStamp* stampOfGoodRead)
{
    SettingsXmlRead result;
    result.limitBytes = maxBytes;
    // When existsAsFile is false, the result keeps its defaults: not damaged and no xml.
    if (! file.existsAsFile())
        return result;

    juce::MemoryBlock data;
    const auto read = platform::readRegularFile (file, maxBytes, data);
    // A file that vanished between the check and the read counts as absent, not damaged.
    if (read == platform::FileRead::missing)
        return result;

    // An empty file counts as damaged. scanMarkup runs before the framework's reader, which
    // accepts closing tags with any name.
    if (read == platform::FileRead::read && data.getSize() > 0
        && scanMarkup (static_cast<const char*> (data.getData()), data.getSize(), maxSettingsXmlDepth, true))
    {
        juce::XmlDocument document (juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize())));
        auto xml = document.getDocumentElement();
        if (xml != nullptr && xml->hasTagName (rootTag))
        {
            result.xml = std::move (xml);
            if (stampOfGoodRead != nullptr)
                stampOfGoodRead->record (file, data.getData(), data.getSize());
            return result;
        }
    }

    result.damaged = true;
    // notRegular and failed are damaged but not too large, so they get the "damaged" label and
    // message.
    result.tooLarge = read == platform::FileRead::tooLarge;
    if (! setAsideDamaged)
        return result;

    // Only bytes that were fully read are offered for comparison with earlier copies.
    result.keptAs = keepDamagedSettingsFile (file, read == platform::FileRead::read ? &data : nullptr,
                                             result.tooLarge ? "too large" : "damaged");
    return result;
}

juce::String damagedSettingsMessage (const juce::File& file, const juce::File& keptAs)
{
    // An empty keptAs means the file was not moved aside, either because it was not asked for or
    // because the move failed.
    if (keptAs == juce::File())
        return file.getFileName() + " could not be read and could not be set aside; it is left as it is "
               "and changes are not saved to it.";
    return file.getFileName() + " could not be read; it was kept as \"" + keptAs.getFileName()
           + "\" and settings start from what could be read.";
}

juce::String tooLargeSettingsMessage (const juce::File& file, const juce::File& keptAs, juce::int64 limitBytes)
{
    // Whole megabytes, rounded down: 1572864 gives "1 MB", and 1000 gives "1000 bytes".
    const auto limit = limitBytes >= 1024 * 1024 ? juce::String (limitBytes / (1024 * 1024)) + " MB"
                                                 : juce::String (limitBytes) + " bytes";
    const auto tooLarge = file.getFileName() + " is larger than " + limit + ", too large to be read";
    if (keptAs == juce::File())
        return tooLarge + ", and could not be set aside; it is left as it is and changes are not saved to it.";
    return tooLarge + "; it was kept as \"" + keptAs.getFileName() + "\" and settings start from what could be read.";
}

juce::String unreadSettingsMessage (const juce::File& file, const SettingsXmlRead& read)
{
    return read.tooLarge ? tooLargeSettingsMessage (file, read.keptAs, read.limitBytes) : damagedSettingsMessage (file, read.keptAs);
}
