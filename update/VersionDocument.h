#pragma once

#include <string>
#include <string_view>

namespace UpdateCheck
{
    /** What the version endpoint's document says: UTF-8 bytes, as read. */
    struct RemoteVersionInfo
    {
        std::string version;      // trimmed; never empty in an accepted document
        std::string notes;        // exactly as sent
        std::string downloadUrl;  // trimmed
    };

    /** Arrays and objects may nest at most this deep, the document's own object counted
        as the first level. The document comes from the network and is read on a worker
        thread inside the host, so a hostile one must not be able to exhaust its stack.
    */
    inline constexpr int maxVersionDocumentDepth = 64;

    /** Reads a version document: one JSON object, optionally after a UTF-8 byte-order
        mark, whose string members "version", "notes" and "downloadUrl" are taken (the
        last string occurrence of a key wins; a non-string value is skipped) and whose
        other members are only checked for well-formedness.

        Returns true when the document is accepted, which needs a non-empty "version".
        out is emptied first; after a false result it may hold values of members read
        before the failure. Any thread; never throws except std::bad_alloc.
    */
    bool parseVersionJson (std::string_view text, RemoteVersionInfo& out);
}
