#include "common/SettingsXml.h"
#include "support/TempAppData.h"

class SettingsXmlTest : public TempAppDataTest
{
protected:
    void SetUp() override { ASSERT_TRUE (appData.makerFolder().createDirectory().wasOk()); }
};

namespace
{
    std::string nested (int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a x=\"1\">";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    }

    const char* const goodState =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<BrindleState editorTheme=\"1\">\r\n"
        "  <ImportedLibraries><ImportedLibrary identifier=\"0123\" displayName=\"Piano\"/></ImportedLibraries>\r\n"
        "  <FavoriteInstruments/>\r\n"
        "</BrindleState>\r\n";
}

TEST (XmlNesting, CountsOnlyRealElementNesting)
{
    struct Case { std::string text; int maxDepth; bool within; };
    const Case cases[] = {
        { nested (4), 4, true },
        { nested (5), 4, false },
        { "<a/><a/><a/><a/><a/><a/>", 1, true },                          // siblings, self-closed
        { "<a><b  /><c x='/>'/><d y=\"<e><f><g>\"/></a>", 2, true },       // markup inside values
        { "<a><!-- <b><c><d> --><![CDATA[<b><c><d>]]><?pi <b><c>?></a>", 1, true },
        { "<a x=\"unterminated><b><c>", 1, true },                        // the reader reads that value too
        { "<a><b <c <d", 3, false },                                      // broken tags still count
        { "<!DOCTYPE a [<!ENTITY e \"<b><b><b>\">]><a>&e;</a>", 32, false },
        { nested (100000), maxSettingsXmlDepth, false },
        { "", 0, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (xmlNestingWithin (c.text.data(), c.text.size(), c.maxDepth), c.within) << c.text.substr (0, 80);
}

TEST_F (SettingsXmlTest, ReadsAGoodFileAndLeavesItInPlace)
{
    const auto file = appData.makerFolder().getChildFile ("library_state.xml");
    ASSERT_TRUE (file.replaceWithText (goodState));

    const auto read = readSettingsXml (file, "BrindleState");
    ASSERT_NE (read.xml, nullptr);
    EXPECT_FALSE (read.damaged);
    EXPECT_EQ (read.xml->getIntAttribute ("editorTheme"), 1);
    EXPECT_TRUE (file.existsAsFile());

    const auto missing = readSettingsXml (appData.makerFolder().getChildFile ("sound_presets.xml"), "SoundPresets");
    EXPECT_EQ (missing.xml, nullptr);
    EXPECT_FALSE (missing.damaged);
}

// Each damaged form is kept aside, byte for byte, under a name that says so; nothing is left
// at the file's own name for a save to take for the user's data.
TEST_F (SettingsXmlTest, DamagedFilesAreKeptAsideUnchanged)
{
    const std::string good (goodState);
    auto flipped = good;
    flipped[good.find ("</ImportedLibraries>") + 3] ^= 0x20;

    const std::pair<const char*, std::string> cases[] = {
        { "truncated", good.substr (0, good.size() / 2) },
        { "garbage", "\x01\x02 not xml at all \xff\xfe" },
        { "one flipped byte", flipped },
        { "empty", "" },
        { "another root", "<SoundPresets/>" },
        { "nested too deep", "<BrindleState>" + nested (100000) + "</BrindleState>" },
    };

    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        const auto file = appData.makerFolder().getChildFile ("library_state.xml");
        ASSERT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
        ASSERT_TRUE (file.existsAsFile());

        const auto read = readSettingsXml (file, "BrindleState");
        EXPECT_TRUE (read.damaged);
        EXPECT_EQ (read.xml, nullptr);
        EXPECT_FALSE (file.exists());
        ASSERT_TRUE (read.keptAs.existsAsFile());
        EXPECT_TRUE (read.keptAs.getFileName().startsWith ("library_state (damaged "));
        EXPECT_TRUE (read.keptAs.getFileName().endsWith (").xml"));
        EXPECT_EQ (read.keptAs.getParentDirectory(), file.getParentDirectory());

        juce::MemoryBlock kept;
        ASSERT_TRUE (read.keptAs.loadFileAsData (kept));
        EXPECT_EQ (kept.toString().toStdString(), bytes);

        const auto message = damagedSettingsMessage (file, read.keptAs);
        EXPECT_TRUE (message.contains ("library_state.xml"));
        EXPECT_TRUE (message.contains (read.keptAs.getFileName()));
    }

    // Two in one second never share a name, so no kept file is ever replaced.
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFiles, "library_state (damaged *"), 6);
}
