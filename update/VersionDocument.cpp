/*
 * Reads the version document with a single-pass JSON reader. parseVersionJson empties the output
 * and runs VersionJsonReader::readDocument, which walks the top-level object member by member. It
 * decodes string values of the three known keys into RemoteVersionInfo and sends every other value
 * through skipValue, skipObject and skipArray, which check its syntax and discard it. All steps
 * move one shared position forward and share one ok flag, so after the first error every later
 * step fails. Nesting is counted as it goes and capped at maxVersionDocumentDepth, and only
 * whitespace may follow the closing brace.
 */
#include "update/VersionDocument.h"

#include <cstddef>
#include <cstdint>

namespace UpdateCheck
{
    namespace
    {
        // The "C" locale's isspace, without depending on the process's locale.
        constexpr bool isJsonSpace (unsigned char c) noexcept
        {
            // Only these six bytes count as space; bytes at or above 0x80 never do, whatever the
            // locale.
            return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        }

        constexpr bool isDigit (unsigned char c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        int hexValue (unsigned char c) noexcept
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            // -1 marks a byte that is not a hex digit; readHex4 fails on it.
            return -1;
        }

        // Encodes one code point as one to four UTF-8 bytes. Example: 0xE9 is below 0x800, giving
        // 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
        void appendUtf8 (std::string& out, std::uint32_t codePoint)
        {
            if (codePoint < 0x80)
            {
                out += static_cast<char> (codePoint);
            }
            else if (codePoint < 0x800)
            {
                out += static_cast<char> (0xc0 | (codePoint >> 6));
                out += static_cast<char> (0x80 | (codePoint & 0x3f));
            }
            else if (codePoint < 0x10000)
            {
                out += static_cast<char> (0xe0 | (codePoint >> 12));
                out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3f));
                out += static_cast<char> (0x80 | (codePoint & 0x3f));
            }
            else
            {
                out += static_cast<char> (0xf0 | (codePoint >> 18));
                out += static_cast<char> (0x80 | ((codePoint >> 12) & 0x3f));
                out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3f));
                out += static_cast<char> (0x80 | (codePoint & 0x3f));
            }
        }

        // Drops the six space bytes at both ends. A value made only of spaces becomes empty, which
        // for "version" means no version.
        std::string trimmed (const std::string& text)
        {
            std::size_t begin = 0, end = text.size();
            while (begin < end && isJsonSpace (static_cast<unsigned char> (text[begin])))
                ++begin;
            while (end > begin && isJsonSpace (static_cast<unsigned char> (text[end - 1])))
                --end;
            return text.substr (begin, end - begin);
        }
    }

    /** A cursor over the document's bytes. Every step that fails clears ok; once it is
        cleared no step succeeds, so callers may test it once at the end of a sequence.
    */
    class VersionJsonReader
    {
    public:
        // Keeps only a pointer and a length, so the text must outlive the reader.
        explicit VersionJsonReader (std::string_view textToRead) noexcept
            : data (textToRead.data()), length (textToRead.size())
        {
        }

        bool readDocument (RemoteVersionInfo& out)
        {
            // A UTF-8 byte-order mark is skipped only at the very start; anywhere else it is an
            // unexpected byte.
            if (length >= 3 && byteAt (0) == 0xef && byteAt (1) == 0xbb && byteAt (2) == 0xbf)
                position = 3;

            skipSpace();
            if (! expect ('{'))
                return false;
            skipSpace();

            // An empty object cannot hold the required version, so it is refused at once.
            if (peekIs ('}'))
                return false;

            bool hasVersion = false;

            for (;;)
            {
                std::string key;
                if (! readString (key))
                    return false;

                skipSpace();
                if (! expect (':'))
                    return false;
                skipSpace();

                const bool known = key == "version" || key == "notes" || key == "downloadUrl";

                // A known key whose value is not a string goes to skipValue (1), since the value
                // sits inside the level-1 document object. Any earlier string value of that key
                // stays in place.
                if (known && peekIs ('"'))
                {
                    std::string value;
                    if (! readString (value))
                        return false;

                    if (key == "version")
                    {
                        out.version = trimmed (value);
                        // Recomputed at each string "version". A later one that trims to empty
                        // therefore clears an earlier valid one: {"version":"1.2","version":" "}
                        // is refused.
                        hasVersion = ! out.version.empty();
                    }
                    else if (key == "notes")
                    {
                        out.notes = std::move (value);
                    }
                    else
                    {
                        out.downloadUrl = trimmed (value);
                    }
                }
                else if (! skipValue (1))
                {
                    return false;
                }

                skipSpace();

                if (peekIs ('}'))
                {
                    ++position;
                    skipSpace();
                    // position == length rejects anything but whitespace after the closing brace,
                    // so two objects in a row are refused.
                    return ok && hasVersion && position == length;
                }

                if (! expect (','))
                    return false;
            }
        }

    private:
        unsigned char byteAt (std::size_t index) const noexcept
        {
            return static_cast<unsigned char> (data[index]);
        }

        bool atEnd() const noexcept     { return position >= length; }
        // Returns false once ok is cleared, which is what makes expect, and every loop built on
        // it, fail after the first error.
        bool peekIs (char c) const noexcept { return ok && ! atEnd() && data[position] == c; }

        // Always returns false, so a failing step can simply return fail().
        bool fail() noexcept
        {
            ok = false;
            return false;
        }

        void skipSpace() noexcept
        {
            while (! atEnd() && isJsonSpace (byteAt (position)))
                ++position;
        }

        bool expect (char c) noexcept
        {
            if (! peekIs (c))
                return fail();

            ++position;
            return true;
        }

        bool readHex4 (std::uint32_t& value) noexcept
        {
            // position never passes length, so the subtraction cannot wrap. Example: the digits
            // 00e9 give 0xE9.
            if (length - position < 4)
                return fail();

            value = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int digit = hexValue (byteAt (position++));
                if (digit < 0)
                    return fail();
                value = (value << 4) | static_cast<std::uint32_t> (digit);
            }
            return true;
        }

        bool readEscape (std::string& out)
        {
            if (atEnd())
                return fail();

            const char letter = data[position++];

            switch (letter)
            {
                case '"':  out += '"';  return true;
                case '\\': out += '\\'; return true;
                case '/':  out += '/';  return true;
                case 'b':  out += '\b'; return true;
                case 'f':  out += '\f'; return true;
                case 'n':  out += '\n'; return true;
                case 'r':  out += '\r'; return true;
                case 't':  out += '\t'; return true;
                case 'u':  break;
                default:   return fail();
            }

            std::uint32_t first = 0;
            if (! readHex4 (first))
                return false;

            // A low surrogate with no high surrogate before it is refused.
            if (first >= 0xdc00 && first <= 0xdfff)
                return fail();

            if (first >= 0xd800 && first <= 0xdbff)
            {
                if (length - position < 2 || data[position] != '\\' || data[position + 1] != 'u')
                    return fail();
                position += 2;

                std::uint32_t second = 0;
                if (! readHex4 (second))
                    return false;
                if (second < 0xdc00 || second > 0xdfff)
                    return fail();

                appendUtf8 (out, 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00));
                return true;
            }

            appendUtf8 (out, first);
            return true;
        }

        // Appends the decoded string to out; whitespace may come before the opening quote. Bytes
        // at or above 0x80 are copied as they are, without checking that they form valid UTF-8.
        bool readString (std::string& out)
        {
            skipSpace();
            if (! expect ('"'))
                return false;

            for (;;)
            {
                if (atEnd())
                    return fail();

                const unsigned char c = byteAt (position++);

                if (c == '"')
                    return true;

                // Raw control bytes, such as a literal line feed, are refused; they must be
                // escaped.
                if (c < 0x20)
                    return fail();

                if (c == '\\')
                {
                    if (! readEscape (out))
                        return false;
                }
                else
                {
                    out += static_cast<char> (c);
                }
            }
        }

        bool skipLiteral (std::string_view word) noexcept
        {
            // Checks the room left before comparing, so "tru" at the end of the text fails instead
            // of reading past it.
            if (length - position < word.size() || std::string_view (data + position, word.size()) != word)
                return fail();

            position += word.size();
            return true;
        }

        bool skipDigits() noexcept
        {
            const auto start = position;
            while (! atEnd() && isDigit (byteAt (position)))
                ++position;
            // At least one digit is needed; an empty run clears ok through fail().
            return position > start || fail();
        }

        // Accepts an optional minus, digits, an optional fraction and an optional exponent.
        // -1.5e+3 passes, while 1. and 1e fail for want of digits.
        bool skipNumber() noexcept
        {
            if (peekIs ('-'))
                ++position;

            if (! skipDigits())
                return false;

            if (peekIs ('.'))
            {
                ++position;
                if (! skipDigits())
                    return false;
            }

            if (peekIs ('e') || peekIs ('E'))
            {
                ++position;
                if (peekIs ('+') || peekIs ('-'))
                    ++position;
                if (! skipDigits())
                    return false;
            }

            return true;
        }

        // depth is the nesting level of the container holding this value.
        bool skipValue (int depth)
        {
            skipSpace();
            if (atEnd())
                return fail();

            const char c = data[position];

            if (c == '"')
            {
                std::string discarded;
                return readString (discarded);
            }

            if (c == '{' || c == '[')
            {
                // Example: the document object is level 1, so a member holding an object calls
                // skipObject (2). A container whose holder is already at level 64 is refused,
                // which keeps recursion within 64 levels.
                if (depth >= maxVersionDocumentDepth)
                    return fail();

                return c == '{' ? skipObject (depth + 1) : skipArray (depth + 1);
            }

            if (c == 't') return skipLiteral ("true");
            if (c == 'f') return skipLiteral ("false");
            if (c == 'n') return skipLiteral ("null");

            // Only a minus or a digit can start a number; a leading plus or dot ends in fail().
            if (c == '-' || isDigit (static_cast<unsigned char> (c)))
                return skipNumber();

            return fail();
        }

        // Entered on the opening brace, which it steps over. Keys are read in full and discarded,
        // and duplicates are not checked.
        bool skipObject (int depth)
        {
            ++position;
            skipSpace();
            if (peekIs ('}'))
            {
                ++position;
                return true;
            }

            for (;;)
            {
                std::string discardedKey;
                if (! readString (discardedKey))
                    return false;

                skipSpace();
                if (! expect (':'))
                    return false;

                if (! skipValue (depth))
                    return false;

                skipSpace();
                if (peekIs ('}'))
                {
                    ++position;
                    return true;
                }

                if (! expect (','))
                    return false;
            }
        }

        // A trailing comma is refused, because skipValue then meets the closing bracket, which
        // starts no value.
        bool skipArray (int depth)
        {
            ++position;
            skipSpace();
            if (peekIs (']'))
            {
                ++position;
                return true;
            }

            for (;;)
            {
                if (! skipValue (depth))
                    return false;

                skipSpace();
                if (peekIs (']'))
                {
                    ++position;
                    return true;
                }

                if (! expect (','))
                    return false;
            }
        }

        const char* data;
        std::size_t length;
        // Index of the next unread byte; every step checks it against length before moving on.
        std::size_t position = 0;
        // Cleared by fail() and never set again.
        bool ok = true;
    };

    bool parseVersionJson (std::string_view text, RemoteVersionInfo& out)
    {
        // Emptied first, so fields the document lacks come back empty rather than keeping earlier
        // values.
        out.version.clear();
        out.notes.clear();
        out.downloadUrl.clear();

        VersionJsonReader reader (text);
        return reader.readDocument (out);
    }
}
