/*
 * Tests for the update cache: where its file lives, the exact bytes saveCache writes, and how
 * loadCache falls back to a default Cache for missing, malformed, out-of-range or unreachable
 * files. Each test runs in the UpdateTest fixture's temporary application-data folder. saveCache
 * must create the maker folder when it is absent. Tests block writes by turning that folder into a
 * regular file or by forgetting the roaming folder. Round trips check that each saved field comes
 * back unchanged.
 */
#include "update/UpdateCache.h"

#include "UpdateTestSupport.h"

using namespace UpdateCheck;

using UpdateCache = UpdateTest;

namespace
{
    // Checks the five saved fields against a default Cache, tagging each failure with what so that
    // cases checked in a loop can be told apart.
    void expectDefault (const Cache& cache, const char* what)
    {
        EXPECT_EQ (cache.lastCheckedAtMs, 0) << what;
        EXPECT_FALSE (cache.updateAvailable) << what;
        EXPECT_EQ (cache.remoteVersion, "") << what;
        EXPECT_EQ (cache.notes, "") << what;
        EXPECT_EQ (cache.downloadUrl, "") << what;
    }

    // Returns the file's content as a std::string so that substr, find and indexing can inspect
    // byte positions directly.
    std::string fileBytes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.toString().toStdString();
    }
}

TEST_F (UpdateCache, LivesInTheRoamingMakersFolder)
{
    EXPECT_EQ (getCacheFile(), appData.makerFolder().getChildFile ("update_check.json"));
}

// Fixes the on-disk format: the five keys in the order lastCheckedAtMs, updateAvailable,
// remoteVersion, notes, downloadUrl, CR LF line endings, no leading byte-order mark, and a round
// trip that returns every field unchanged.
TEST_F (UpdateCache, SavesTheFiveKeysInOrderWithCrLf)
{
    Cache cache;
    cache.lastCheckedAtMs = 1765500000123;
    cache.updateAvailable = true;
    cache.remoteVersion = "0.6.0";
    // The notes hold a raw line feed, so the bare-line-feed scan below fails if the note is
    // written unescaped.
    cache.notes = juce::String::fromUTF8 ("Faster \xC3\xA9\nSecond line");
    cache.downloadUrl = "https://example.org/get";

    // The maker folder does not exist yet, so saveCache has to create it before writing.
    ASSERT_FALSE (appData.makerFolder().exists());
    saveCache (cache);

    const auto bytes = fileBytes (getCacheFile());
    ASSERT_FALSE (bytes.empty());
    EXPECT_NE (bytes.substr (0, 3), "\xEF\xBB\xBF");

    const char* keys[] = { "\"lastCheckedAtMs\"", "\"updateAvailable\"", "\"remoteVersion\"", "\"notes\"", "\"downloadUrl\"" };
    // Each key must sit at a larger offset than the one before it; the first key cannot be at
    // offset 0 because a JSON object opens with a brace.
    size_t previous = 0;
    for (const auto* key : keys)
    {
        const auto at = bytes.find (key);
        ASSERT_NE (at, std::string::npos) << key;
        EXPECT_GT (at, previous) << key;
        previous = at;
    }

    // The full millisecond value must appear verbatim, not rounded or written in exponent form.
    EXPECT_NE (bytes.find ("1765500000123"), std::string::npos);
    EXPECT_NE (bytes.find ("\r\n"), std::string::npos);
    // Every line feed must follow a carriage return; the i > 0 test guards the read of bytes[i -
    // 1].
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    // Parsing the file and counting exactly five properties ensures that nothing beyond the five
    // keys is written.
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size())));
    ASSERT_NE (parsed.getDynamicObject(), nullptr);
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 5);

    const auto loaded = loadCache();
    EXPECT_EQ (loaded.lastCheckedAtMs, cache.lastCheckedAtMs);
    EXPECT_TRUE (loaded.updateAvailable);
    EXPECT_EQ (loaded.remoteVersion, cache.remoteVersion);
    EXPECT_EQ (loaded.notes, cache.notes);
    EXPECT_EQ (loaded.downloadUrl, cache.downloadUrl);
}

// Anything that is not a JSON object, including a truncated object and bytes with a NUL, must load
// as defaults, as must a missing file and a directory at the cache path.
TEST_F (UpdateCache, MalformedFilesGiveDefaults)
{
    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        { "empty", "" },
        { "empty array", "[]" },
        { "bare string", "\"text\"" },
        { "number", "42" },
        { "garbage", "{\"lastCheckedAtMs\": 12, " },
        { "binary", std::string ("\x00\xFF\xFE{", 4) },
    };

    for (const auto& c : cases)
    {
        // createDirectory also succeeds when the folder already exists, so this holds on every
        // pass.
        ASSERT_TRUE (appData.makerFolder().createDirectory());
        getCacheFile().replaceWithData (c.text.data(), c.text.size());
        expectDefault (loadCache(), c.what);
    }

    getCacheFile().deleteFile();
    expectDefault (loadCache(), "missing");

    // A directory stands where the file should be; reading it yields nothing, so loading must
    // still give defaults.
    ASSERT_TRUE (getCacheFile().createDirectory());
    expectDefault (loadCache(), "a folder");
}

// lastCheckedAtMs accepts integers, doubles in range and numeric strings: 1.5e3 gives 1500 and
// "77" gives 77. Magnitudes beyond the 64-bit range, such as 1e300 or -1e300, give 0. Unknown
// members and absent members change nothing else.
TEST_F (UpdateCache, MissingMembersGetDefaultsAndOddNumbersStayFinite)
{
    ASSERT_TRUE (appData.makerFolder().createDirectory());

    struct Case { const char* text; juce::int64 lastChecked; };
    const Case cases[] = {
        { "{\"lastCheckedAtMs\": 1234}", 1234 },
        { "{\"lastCheckedAtMs\": 1765500000123, \"extra\": [1]}", 1765500000123 },
        { "{\"lastCheckedAtMs\": 1.5e3}", 1500 },
        { "{\"lastCheckedAtMs\": 1e300}", 0 },
        { "{\"lastCheckedAtMs\": -1e300}", 0 },
        { "{\"lastCheckedAtMs\": \"77\"}", 77 },
        { "{\"remoteVersion\": \"1.0\"}", 0 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (getCacheFile().replaceWithText (c.text));
        const auto cache = loadCache();
        EXPECT_EQ (cache.lastCheckedAtMs, c.lastChecked) << c.text;
        // remoteVersion is not checked here because the last case sets it.
        EXPECT_FALSE (cache.updateAvailable) << c.text;
        EXPECT_EQ (cache.notes, "") << c.text;
        EXPECT_EQ (cache.downloadUrl, "") << c.text;
    }
}

// After forgetRoamingFolder, getCacheFile returns an empty juce::File; saving must then write
// nothing and loading must give defaults.
TEST_F (UpdateCache, UnknownRoamingFolderMeansNoCacheFile)
{
    appData.forgetRoamingFolder();
    ASSERT_EQ (getCacheFile(), juce::File());

    Cache cache;
    cache.lastCheckedAtMs = 5;
    saveCache (cache);
    expectDefault (loadCache(), "no roaming folder");
    // The empty file must not turn into a path at the filesystem root.
    EXPECT_FALSE (juce::File ("/Oskelund").exists());
}

TEST_F (UpdateCache, UnwritableFolderLeavesEverythingAsItWas)
{
    // The maker's "folder" is a regular file: nothing can be created inside it.
    ASSERT_TRUE (appData.makerFolder().replaceWithText ("not a folder"));

    Cache cache;
    cache.lastCheckedAtMs = 5;
    saveCache (cache);

    // The blocking file keeps its text, and no cache can be read back.
    EXPECT_EQ (appData.makerFolder().loadFileAsString(), "not a folder");
    expectDefault (loadCache(), "blocked folder");
}

// A long save followed by a short one: the second file must not keep tail bytes of the first, and
// no temporary file may be left beside it.
TEST_F (UpdateCache, SaveReplacesTheWholeFileAndLeavesNoTemporary)
{
    Cache first;
    first.notes = juce::String::repeatedString ("long notes ", 500);
    saveCache (first);

    Cache second;
    second.lastCheckedAtMs = 9;
    saveCache (second);

    const auto loaded = loadCache();
    EXPECT_EQ (loaded.lastCheckedAtMs, 9);
    EXPECT_EQ (loaded.notes, "");
    // Files and folders are counted together, so any leftover entry of any name would push the
    // count above 1.
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
