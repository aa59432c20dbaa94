/*
 * Tests the UpdateCheck endpoint functions: where the version address and the check interval come
 * from, and how fetchVersionJson reads a version document over HTTP or from a local file. Each
 * test runs in the UpdateTest fixture, which sets the address and interval between cases through
 * setVersionUrl and setInterval. The HTTP tests serve their own responses and redirects from a
 * LocalHttpServer, and the file tests write their documents under the fixture's appData folder.
 */
#include "update/VersionEndpoint.h"

#include "LocalHttpServer.h"
#include "UpdateTestSupport.h"

using namespace UpdateCheck;

using VersionEndpoint = UpdateTest;

TEST_F (VersionEndpoint, BuiltInAddressesComeFromTheMakersSite)
{
    const juce::String site (TAVRIN_MAKER_WEBSITE);
    EXPECT_TRUE (site.startsWith ("https://"));
    // Both addresses drop any trailing slash of the site before appending their path, so a site
    // ending in "/" gives no doubled slash.
    EXPECT_EQ (getBuiltInVersionUrl(), site.trimCharactersAtEnd ("/") + "/tavrin/version.json");
    EXPECT_EQ (getDownloadPageUrl(), site.trimCharactersAtEnd ("/") + "/tavrin/#download");
}

TEST_F (VersionEndpoint, VersionUrlIsReadAtEveryCall)
{
    // With nothing set, the built-in address is used. A set value is trimmed of spaces and tabs,
    // and one that is blank after trimming falls back to the built-in address. A bare path comes
    // back unchanged, because no scheme is required here.
    EXPECT_EQ (getVersionUrl(), getBuiltInVersionUrl());

    setVersionUrl ("  https://mirror.example.org/v.json \t");
    EXPECT_EQ (getVersionUrl(), "https://mirror.example.org/v.json");

    setVersionUrl (" \t ");
    EXPECT_EQ (getVersionUrl(), getBuiltInVersionUrl());

    setVersionUrl ("/tmp/version.json");
    EXPECT_EQ (getVersionUrl(), "/tmp/version.json");
}

TEST_F (VersionEndpoint, IntervalFollowsTheVariable)
{
    // Unset or blank gives the default of 86400000 ms, which is one day. Otherwise the leading
    // digits after spaces and a sign are read and the rest is ignored, so "60000ms" gives 60000
    // and "12 34" gives 12. Text with no digits gives 0, negatives clamp to 0 and overflow clamps
    // to the int64 maximum.
    struct Case { std::optional<std::string> value; juce::int64 expected; };
    const Case cases[] = {
        { std::nullopt, 86400000 },
        { std::string(), 86400000 },
        { std::string ("   "), 86400000 },
        { std::string ("3600000"), 3600000 },
        { std::string (" 1000 \t"), 1000 },
        { std::string ("60000ms"), 60000 },
        { std::string ("+25"), 25 },
        { std::string ("ms"), 0 },
        { std::string ("0"), 0 },
        { std::string ("-5"), 0 },
        { std::string ("1"), 1 },
        { std::string ("12 34"), 12 },
        { std::string ("8589934592"), 8589934592LL },
        { std::string ("99999999999999999999999"), std::numeric_limits<juce::int64>::max() },
        { std::string ("-99999999999999999999999"), 0 },
    };

    for (const auto& c : cases)
    {
        setInterval (c.value);
        EXPECT_EQ (getCheckIntervalMs(), c.expected) << (c.value ? "\"" + *c.value + "\"" : std::string ("unset"));
    }
}

TEST_F (VersionEndpoint, FetchesOverHttp)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());

    const std::string document = "{\"version\":\"0.6.0\"}";
    server.setResponse ("/ok", { 200, document, {}, false });
    server.setResponse ("/created", { 201, document, {}, false });
    server.setResponse ("/missing", { 404, document, {}, false });
    server.setResponse ("/not-modified", { 304, "", {}, false });
    server.setResponse ("/empty", { 200, "", {}, false });
    server.setResponse ("/error", { 500, document, {}, false });
    // These two bodies sit at the size limit: one byte over maxVersionDocumentBytes is refused,
    // while the document padded with spaces to exactly that size is accepted.
    server.setResponse ("/too-large", { 200, std::string (static_cast<size_t> (maxVersionDocumentBytes) + 1, ' '), {}, false });
    server.setResponse ("/just-fits", { 200, document + std::string (static_cast<size_t> (maxVersionDocumentBytes) - document.size(), ' '), {}, false });
    server.setRedirect ("/hop1", "/ok");
    server.setRedirect ("/hop2", "/hop1");
    server.setRedirect ("/hop3", "/hop2");

    // Upper-cases the first four characters of the server's address, to show that the scheme
    // matches regardless of case.
    const std::string upperCase = "HTTP" + server.url ("/ok").substr (4);

    struct Case { std::string url; bool fetched; };
    // Both 2xx statuses are accepted, while 304, 404, 500 and an empty 200 body fail. Two redirect
    // hops are followed, but three are not.
    const Case cases[] = {
        { server.url ("/ok"), true },
        { server.url ("/created"), true },
        { upperCase, true },
        { server.url ("/missing"), false },
        { server.url ("/not-modified"), false },
        { server.url ("/empty"), false },
        { server.url ("/error"), false },
        { server.url ("/too-large"), false },
        { server.url ("/just-fits"), true },
        { server.url ("/hop2"), true },
        { server.url ("/hop3"), false },
    };

    for (const auto& c : cases)
    {
        setVersionUrl (c.url);
        // The body starts as "stale" so that a successful fetch must overwrite it. startsWith
        // allows for the padding in the just-fits case.
        juce::String body ("stale");
        EXPECT_EQ (fetchVersionJson (body), c.fetched) << c.url;
        if (c.fetched)
        {
            EXPECT_TRUE (body.startsWith (document)) << c.url;
        }
    }
}

TEST_F (VersionEndpoint, SendsAPlainGetAskingForJson)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setResponse ("/v.json", { 200, "{\"version\":\"1\"}", {}, false });

    setVersionUrl (server.url ("/v.json"));
    juce::String body;
    ASSERT_TRUE (fetchVersionJson (body));

    const auto requests = server.requests();
    // Exactly one request reaches the server: a GET for the set path whose headers include an
    // Accept line for JSON.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/v.json");
    EXPECT_NE (requests[0].headerText.find ("Accept: application/json\r\n"), std::string::npos);
}

TEST_F (VersionEndpoint, FetchesLocalFilesByPathAndFileUrl)
{
    const std::string document = "{\"version\":\"0.7.0\"}";
    const auto file = writeFile ("version file.json", document);
    const auto empty = writeFile ("empty.json", "");
    const auto large = writeFile ("large.json", std::string (static_cast<size_t> (maxVersionDocumentBytes) + 1, ' '));
    const auto missing = appData.root().getChildFile ("missing.json");

    // The form a person types: "file://" and the path with "/" ("file:///C:/x.json" on Windows).
    const auto typedFileUrl = [] (const juce::String& scheme, const juce::File& f)
    {
        // Backslashes become forward slashes, and a path without a leading slash, such as one
        // starting with a drive letter, gets one, so three slashes always follow the scheme.
        const auto path = f.getFullPathName().replaceCharacter ('\\', '/');
        return scheme + "://" + (path.startsWithChar ('/') ? path : "/" + path);
    };

    struct Case { juce::String address; bool fetched; };
    // A plain path, a trimmed path or either file URL form is accepted. Unlike HTTP, an upper-case
    // FILE scheme fails, as do empty, oversized, missing, folder, relative, ftp and scheme-less
    // addresses.
    const Case cases[] = {
        { file.getFullPathName(), true },
        { "  " + file.getFullPathName() + " ", true },
        { juce::URL (file).toString (false), true },
        { typedFileUrl ("file", file), true },
        { empty.getFullPathName(), false },
        { juce::URL (empty).toString (false), false },
        { large.getFullPathName(), false },
        { missing.getFullPathName(), false },
        { typedFileUrl ("file", missing), false },
        { typedFileUrl ("FILE", file), false },
        { appData.root().getFullPathName(), false },
        { "version file.json", false },
        { "ftp://127.0.0.1/version.json", false },
        { "no scheme at all", false },
    };

    for (const auto& c : cases)
    {
        setVersionUrl (c.address.toStdString());
        juce::String body;
        EXPECT_EQ (fetchVersionJson (body), c.fetched) << c.address;
        if (c.fetched)
        {
            EXPECT_EQ (body.toStdString(), document) << c.address;
        }
    }
}
