/*
 * Tests parseVersionJson, which fills a RemoteVersionInfo from a JSON document and returns whether
 * it is acceptable. An acceptable document is a single top-level object, optionally preceded by a
 * complete byte-order mark, whose version is a non-blank string. The cases cover strict JSON
 * grammar in every member, duplicate keys, trimming, escapes decoded to UTF-8, a nesting limit
 * that rejects even very deep input, and reading only the bytes of the view passed in.
 */
#include "update/VersionDocument.h"

#include <gtest/gtest.h>

#include <string>

using UpdateCheck::parseVersionJson;
using UpdateCheck::RemoteVersionInfo;

namespace
{
    // version is compared only when accepted is true.
    struct DocumentCase
    {
        const char* what;
        std::string text;
        bool accepted;
        std::string version;  // checked when accepted
    };

    // depth opening brackets, then depth closing ones; 3 gives [[[]]].
    std::string nestedArrays (int depth)
    {
        return std::string (static_cast<size_t> (depth), '[') + std::string (static_cast<size_t> (depth), ']');
    }

    // depth objects, each holding the next under key k, ending in 1; depth 2 gives {"k":{"k":1}}.
    std::string nestedObjects (int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "{\"k\":";
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += "}";
        return text;
    }
}

TEST (VersionDocument, AcceptsAndRejectsDocuments)
{
    // For duplicate version keys, the last string value wins, a later non-string does not clear an
    // earlier string, and a later blank string rejects the document. Any grammar error in another
    // member, such as a bad escape in notes or a malformed number, rejects the whole document.
    const DocumentCase cases[] = {
        { "byte-order mark", "\xEF\xBB\xBF{\"version\":\"1.2.3\"}", true, "1.2.3" },
        { "only version", "{\"version\":\"1.0\"}", true, "1.0" },
        { "white space everywhere", " \t\r\n\v\f{ \"version\" : \"1.0\" } \n", true, "1.0" },
        { "nested other members",
          "{\"a\":[1,{\"b\":[true,false,null,\"x\"]},[]],\"version\":\"2.0\",\"c\":{\"d\":{}}}", true, "2.0" },
        { "escaped key letter", "{\"v\\u0065rsion\":\"3.1\"}", true, "3.1" },
        { "numbers in other members", "{\"n\":[0,-1,007,1.5,2e10,3E+2,4e-1,-0.0e0],\"version\":\"1\"}", true, "1" },
        { "string then number", "{\"version\":\"1.0\",\"version\":2}", true, "1.0" },
        { "version trimmed", "{\"version\":\"  1.4\\t\"}", true, "1.4" },
        { "last string wins", "{\"version\":\"1.0\",\"version\":\"2.0\"}", true, "2.0" },

        { "empty text", "", false, "" },
        { "empty object", "{}", false, "" },
        { "empty object with white space", "{ \n }", false, "" },
        { "no version", "{\"notes\":\"x\"}", false, "" },
        { "version as number", "{\"version\":1.0}", false, "" },
        { "version of blanks", "{\"version\":\"   \"}", false, "" },
        { "string then blanks", "{\"version\":\"1.0\",\"version\":\" \"}", false, "" },
        { "comma before brace", "{\"version\":\"1.0\",}", false, "" },
        { "text after brace", "{\"version\":\"1.0\"} x", false, "" },
        { "second object after brace", "{\"version\":\"1.0\"}{}", false, "" },
        { "top-level array", "[{\"version\":\"1.0\"}]", false, "" },
        { "raw line feed in string", "{\"version\":\"1.0\",\"notes\":\"a\nb\"}", false, "" },
        { "lone low surrogate", "{\"version\":\"1.0\",\"notes\":\"\\udc00\"}", false, "" },
        { "high surrogate alone", "{\"version\":\"1.0\",\"notes\":\"\\ud83d\"}", false, "" },
        { "high surrogate then letter", "{\"version\":\"1.0\",\"notes\":\"\\ud83dx\"}", false, "" },
        { "high surrogate then high", "{\"version\":\"1.0\",\"notes\":\"\\ud83d\\ud83d\"}", false, "" },
        { "bad hex digit", "{\"version\":\"1.0\",\"notes\":\"\\u00g9\"}", false, "" },
        { "short hex", "{\"version\":\"1.0\",\"notes\":\"\\u00\"}", false, "" },
        { "unknown escape", "{\"version\":\"1.0\",\"notes\":\"\\x41\"}", false, "" },
        { "number without fraction digits", "{\"version\":\"1.0\",\"n\":1.}", false, "" },
        { "number starting with point", "{\"version\":\"1.0\",\"n\":.5}", false, "" },
        { "exponent without digits", "{\"version\":\"1.0\",\"n\":1e}", false, "" },
        { "bare minus", "{\"version\":\"1.0\",\"n\":-}", false, "" },
        { "misspelt literal", "{\"version\":\"1.0\",\"n\":tru}", false, "" },
        { "unquoted key", "{version:\"1.0\"}", false, "" },
        { "missing colon", "{\"version\" \"1.0\"}", false, "" },
        { "unterminated string", "{\"version\":\"1.0", false, "" },
        { "unterminated object", "{\"version\":\"1.0\"", false, "" },
        { "unterminated array", "{\"version\":\"1.0\",\"a\":[1,2", false, "" },
        { "trailing comma in array", "{\"version\":\"1.0\",\"a\":[1,]}", false, "" },
        { "truncated byte-order mark", "\xEF\xBB{\"version\":\"1.0\"}", false, "" },
    };

    for (const auto& c : cases)
    {
        // A fresh info for each case, so that one case's values cannot carry into the next.
        RemoteVersionInfo info;
        EXPECT_EQ (parseVersionJson (c.text, info), c.accepted) << c.what;
        if (c.accepted)
            EXPECT_EQ (info.version, c.version) << c.what;
    }
}

TEST (VersionDocument, RejectsNestingDeeperThanTheLimit)
{
    // The document's own object is the first level, so a member may hold 63 more.
    const int allowedInside = UpdateCheck::maxVersionDocumentDepth - 1;

    RemoteVersionInfo info;
    // Depth limit minus one inside the member is accepted and one more is rejected, for arrays and
    // objects alike.
    EXPECT_TRUE (parseVersionJson ("{\"version\":\"1\",\"a\":" + nestedArrays (allowedInside) + "}", info));
    EXPECT_TRUE (parseVersionJson ("{\"version\":\"1\",\"a\":" + nestedObjects (allowedInside) + "}", info));
    EXPECT_FALSE (parseVersionJson ("{\"version\":\"1\",\"a\":" + nestedArrays (allowedInside + 1) + "}", info));
    EXPECT_FALSE (parseVersionJson ("{\"version\":\"1\",\"a\":" + nestedObjects (allowedInside + 1) + "}", info));

    // Deep enough to overflow any worker stack if it were followed.
    EXPECT_FALSE (parseVersionJson ("{\"version\":\"1\",\"a\":" + nestedArrays (1000000) + "}", info));
}

// Notes are kept byte for byte, including leading blanks and CR LF, while downloadUrl is trimmed
// of surrounding blanks and line feeds.
TEST (VersionDocument, KeepsNotesAsSentAndTrimsTheAddress)
{
    RemoteVersionInfo info;
    ASSERT_TRUE (parseVersionJson ("{\"version\":\"0.6.0\",\"notes\":\"  Line one\\r\\nLine two\\t \","
                                   "\"downloadUrl\":\" \\thttps://example.org/get \\n\"}", info));
    EXPECT_EQ (info.notes, "  Line one\r\nLine two\t ");
    EXPECT_EQ (info.downloadUrl, "https://example.org/get");
}

// Escapes become UTF-8, and a surrogate pair combines into a single four-byte sequence; raw bytes,
// valid UTF-8 or not, pass through unchanged.
TEST (VersionDocument, DecodesEscapesToUtf8)
{
    struct EscapeCase { const char* escaped; std::string bytes; };
    const EscapeCase cases[] = {
        { "\\u00e9", "\xC3\xA9" },
        { "\\u00E9", "\xC3\xA9" },
        { "\\ud83d\\ude00", "\xF0\x9F\x98\x80" },
        { "\\u20ac", "\xE2\x82\xAC" },
        { "\\u0041", "A" },
        { "\\\"\\\\\\/\\b\\f\\n\\r\\t", "\"\\/\b\f\n\r\t" },
        { "raw \xC3\xA9 kept", "raw \xC3\xA9 kept" },
        { "\xFF\xFE unchecked bytes", "\xFF\xFE unchecked bytes" },
    };

    for (const auto& c : cases)
    {
        RemoteVersionInfo info;
        ASSERT_TRUE (parseVersionJson (std::string ("{\"version\":\"1\",\"notes\":\"") + c.escaped + "\"}", info)) << c.escaped;
        EXPECT_EQ (info.notes, c.bytes) << c.escaped;
    }
}

// A non-string value for notes or downloadUrl is skipped: the earlier notes stay, and downloadUrl
// stays empty.
TEST (VersionDocument, NonStringValuesOfKnownKeysChangeNothing)
{
    RemoteVersionInfo info;
    ASSERT_TRUE (parseVersionJson ("{\"notes\":\"kept\",\"version\":\"1\",\"notes\":[1],\"downloadUrl\":null}", info));
    EXPECT_EQ (info.notes, "kept");
    EXPECT_EQ (info.downloadUrl, "");
}

// Keys match case-sensitively, so "Version" is not the version key. On failure, info is emptied
// rather than left holding its old values.
TEST (VersionDocument, KeysAreCaseSensitiveAndOutIsEmptiedFirst)
{
    RemoteVersionInfo info { "old", "old notes", "old url" };
    EXPECT_FALSE (parseVersionJson ("{\"Version\":\"1.0\"}", info));
    EXPECT_EQ (info.version, "");
    EXPECT_EQ (info.notes, "");
    EXPECT_EQ (info.downloadUrl, "");
}

TEST (VersionDocument, ReadsOnlyTheGivenBytes)
{
    // A view into a longer buffer: the reader must stop at its end.
    const std::string buffer = "{\"version\":\"1.0\"}trailing";
    RemoteVersionInfo info;
    // The first 17 bytes are exactly the object; 16 bytes cut off the closing brace, so parsing
    // must fail rather than read past the view.
    EXPECT_TRUE (parseVersionJson (std::string_view (buffer).substr (0, 17), info));
    EXPECT_FALSE (parseVersionJson (std::string_view (buffer).substr (0, 16), info));
}
