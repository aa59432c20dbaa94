#include "common/SettingsFileStamp.h"
#include "common/SettingsFileWriter.h"
#include "support/TempAppData.h"

using SettingsFileStampTest = TempAppDataTest;

namespace
{
    void record (SettingsFileStamp& stamp, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        stamp.record (file, bytes.getData(), bytes.getSize());
    }
}

// A file is taken as unchanged only while it is: a rewrite in place of the same size within
// the same clock tick, a replacement with the same bytes, a removal and a bigger file are all
// seen at once.
TEST_F (SettingsFileStampTest, EveryChangeIsSeen)
{
    const auto file = appData.makerFolder().getChildFile ("library_state.xml");
    struct Case { const char* what; std::function<bool()> change; bool stillHolds; };
    const Case cases[] {
        { "nothing", [] { return true; }, true },
        { "rewritten in place, same size", [&] { return file.replaceWithText ("<BrindleState b=\"2\"/>"); }, false },
        { "replaced, same bytes", [&] { return writeSettingsText (file, "<BrindleState a=\"1\"/>"); }, false },
        { "removed", [&] { return file.deleteFile(); }, false },
        { "grown", [&] { return file.replaceWithText ("<BrindleState a=\"1\" c=\"3\"/>"); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeSettingsText (file, "<BrindleState a=\"1\"/>"));
        SettingsFileStamp stamp;
        record (stamp, file);
        ASSERT_TRUE (stamp.stillHolds (file));

        ASSERT_TRUE (c.change());
        EXPECT_EQ (stamp.stillHolds (file), c.stillHolds);
        EXPECT_FALSE (stamp.stillHolds (file.getSiblingFile ("other.xml")));
    }

    // Within a tick of the file clock the identity alone is not trusted: a stamp whose
    // bytes are not the file's never holds, even when the file's identity is the recorded
    // one (as after a rewrite of the same size within the same tick).
    ASSERT_TRUE (writeSettingsText (file, "<BrindleState a=\"1\"/>"));
    const std::string sameSize ("<BrindleState a=\"2\"/>");
    ASSERT_EQ (static_cast<juce::int64> (sameSize.size()), file.getSize());
    SettingsFileStamp wrong;
    wrong.record (file, sameSize.data(), sameSize.size());
    EXPECT_FALSE (wrong.stillHolds (file));
    wrong.record (file, "x", 1);
    EXPECT_FALSE (wrong.stillHolds (file));
}
