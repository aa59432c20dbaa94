/*
 * Checks how the roaming and program-data bases are derived from XDG_CONFIG_HOME, XDG_DATA_DIRS
 * and HOME. Further tests check that candidate lists and maker files hang off a redirected base,
 * and that a missing base yields empty Files and never a path at the root. The last test checks
 * that addFolderIfMissing compares paths exactly and keeps insertion order.
 */
#include "common/AppFolders.h"
#include "support/TempAppData.h"

#include <optional>

using AppFolders = TempAppDataTest;

TEST_F (AppFolders, FoldersFollowTheEnvironment)
{
    struct Case
    {
        std::optional<std::string> configHome, dataDirs, home;
        juce::String roaming, common;
    };

    // In the third row the relative config is ignored in favour of HOME/.config, and the relative
    // first data entry is skipped for /y/data. The fourth row shows that empty values act like
    // unset ones. With no HOME, "~/config" gives no roaming folder, and with every variable unset
    // the common folder falls back to /usr/local/share.
    const Case cases[] = {
        { "/x/config", "/x/data:/y/data", "/x/home", "/x/config", "/x/data" },
        { std::nullopt, std::nullopt, "/x/home", "/x/home/.config", "/usr/local/share" },
        { "relative/config", "relative:/y/data", "/x/home", "/x/home/.config", "/y/data" },
        { "", "", "/x/home", "/x/home/.config", "/usr/local/share" },
        { "~/config", "/z", std::nullopt, "", "/z" },
        { std::nullopt, std::nullopt, std::nullopt, "", "/usr/local/share" },
    };

    for (const auto& c : cases)
    {
        appData.setEnvironment ("XDG_CONFIG_HOME", c.configHome);
        appData.setEnvironment ("XDG_DATA_DIRS", c.dataDirs);
        appData.setEnvironment ("HOME", c.home);

        // The expected path is streamed so that a failure names its row.
        EXPECT_EQ (getRoamingAppDataFolder().getFullPathName(), c.roaming) << c.roaming;
        EXPECT_EQ (getProgramDataFolder().getFullPathName(), c.common) << c.common;
    }
}

TEST_F (AppFolders, CandidateListsHoldTheNamedChild)
{
    const auto roamingBase = appData.root().getChildFile ("Roaming");
    const auto commonBase = appData.root().getChildFile ("ProgramData");
    // Both bases now point inside the temporary root, so each list can be compared with known
    // paths.
    appData.redirect (roamingBase, commonBase);

    const auto roaming = getAppDataCandidateFolders ("Oskelund");
    ASSERT_EQ (roaming.size(), 1u);
    EXPECT_EQ (roaming[0], roamingBase.getChildFile ("Oskelund"));

    const auto common = getProgramDataCandidateFolders ("Oskelund");
    ASSERT_EQ (common.size(), 1u);
    EXPECT_EQ (common[0], commonBase.getChildFile ("Oskelund"));

    EXPECT_EQ (getRoamingMakerFile ("library_state.xml"), roamingBase.getChildFile ("Oskelund").getChildFile ("library_state.xml"));
}

TEST_F (AppFolders, UnknownBaseGivesNoPathAtTheRoot)
{
    // With no roaming base, every lookup derived from it, down to getMakerFolder of an empty File,
    // must be empty.
    appData.forgetRoamingFolder();

    EXPECT_EQ (getRoamingAppDataFolder(), juce::File());
    EXPECT_TRUE (getAppDataCandidateFolders ("Oskelund").empty());
    EXPECT_EQ (getRoamingMakerFolder(), juce::File());
    EXPECT_EQ (getRoamingMakerFile ("library_state.xml"), juce::File());
    EXPECT_EQ (getMakerFolder (juce::File()), juce::File());
}

TEST_F (AppFolders, AddFolderIfMissingComparesExactlyAndKeepsOrder)
{
    const auto a = appData.root().getChildFile ("a");
    const auto b = appData.root().getChildFile ("b");

    std::vector<juce::File> list;
    addFolderIfMissing (list, a.getChildFile ("Oskelund"));
    addFolderIfMissing (list, b.getChildFile ("Oskelund"));
    // This name differs only in case and is kept as a third entry, while the exact repeat that
    // follows is dropped.
    addFolderIfMissing (list, a.getChildFile ("oskelund"));
    addFolderIfMissing (list, a.getChildFile ("Oskelund"));

    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].getFullPathName(), a.getChildFile ("Oskelund").getFullPathName());
    EXPECT_EQ (list[1].getFullPathName(), b.getChildFile ("Oskelund").getFullPathName());
    EXPECT_EQ (list[2].getFullPathName(), a.getChildFile ("oskelund").getFullPathName());
}
