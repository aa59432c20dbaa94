/*
 * Tests the editor's update row: how a cached or fetched version answer becomes a message, a
 * tooltip and a download button, which download addresses get opened, and how background and
 * forced checks behave. The fixture points every check at a local HTTP server's /version.json and
 * starts each test with no cache file. It waits out the checks of earlier closed editors before
 * and after each test, so a worker thread never writes its cache into another test's folder.
 * Answers reach the editor in three ways: built by answer() and passed to showUpdateStatus, saved
 * as a cache before the editor opens, or served by the server, optionally gated so the request
 * hangs until release().
 */
#include "EditorTestFixture.h"

#include "update/LocalHttpServer.h"
#include "update/UpdateTestSupport.h"
#include "update/UpdateCache.h"
#include "update/VersionEndpoint.h"

using Editor = BrindleAudioProcessorEditor;

class UpdateRowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        isolateUpdateChecks (appData);
        // The address goes into the environment before EditorTest::SetUp, so anything that setup
        // starts already asks the local server.
        appData.setEnvironment (UpdateCheck::versionUrlVariable, server.url ("/version.json"));
        // A check of an editor closed before this test (of another suite) still writes the
        // cache where the roaming folder points when it ends: by now, this test's.
        waitForClosedEditorsChecks();
        // Deleted only after the earlier checks have ended, so no late write can bring it back;
        // without a cache, the first check of each test fetches.
        UpdateCheck::getCacheFile().deleteFile();
        EditorTest::SetUp();
    }

    void TearDown() override
    {
        // Else a check still running would write its cache into the next test's folder.
        closeEditor();
        // Order matters. The editor closes first, then a gated request still held is released so
        // its check can end, and only then can the retired threads run down; without the release,
        // the wait below would last until its bound.
        server.release();
        waitForClosedEditorsChecks();
        EditorTest::TearDown();
    }

    /** pumpUntil with a bound that holds for a check's worker thread and request, or a
        started program, on a loaded machine. */
    static bool waitFor (const std::function<bool()>& condition)
    {
        // 60000 ms, far above what a healthy run needs, so only a check that truly hangs fails the
        // test.
        return pumpUntil (condition, 60000);
    }

    static void waitForClosedEditorsChecks()
    {
        // The checks of closed editors are counted through UpdateCheck::getRetiredThreads(); zero
        // running means none can still write a cache.
        EXPECT_TRUE (waitFor ([] { return UpdateCheck::getRetiredThreads().countRunning() == 0; }))
            << "a closed editor's check never ended";
    }

    /** Waits until the editor's check has ended and its answer, posted before, was delivered. */
    void waitForTheCheck()
    {
        ASSERT_NE (editor->updateChecker, nullptr);
        ASSERT_TRUE (waitFor ([this] { return ! editor->updateChecker->isRunning(); }));
        // The check's answer is posted to the message thread, so the worker having stopped is not
        // enough; delivering the posted messages makes the row show it.
        deliverPosted();
    }

    void serve (const std::string& json, bool gated = false)
    {
        // When gated, the server holds the request until release(), which lets a test look at the
        // row while a check is in flight.
        server.setResponse ("/version.json", { 200, json, {}, gated });
    }

    // Stamped with the current time, so a saved cache counts as fresh; updateAvailable is always
    // true here, leaving the editor's own version comparison to decide.
    static UpdateCheck::Cache answer (const juce::String& version, const juce::String& notes = {},
                                      const juce::String& url = {})
    {
        UpdateCheck::Cache cache;
        cache.lastCheckedAtMs = juce::Time::currentTimeMillis();
        cache.updateAvailable = true;
        cache.remoteVersion = version;
        cache.notes = notes;
        cache.downloadUrl = url;
        return cache;
    }

    juce::Label& updateLabel() const { return find<juce::Label> ("updateLabel"); }
    juce::TextButton& checkButton() const { return find<juce::TextButton> ("checkButton"); }
    juce::TextButton& downloadButton() const { return find<juce::TextButton> ("getLatestVersionButton"); }

    LocalHttpServer server;
};

TEST_F (UpdateRowTest, ACachedNewerVersionShowsWhenTheEditorOpens)
{
    UpdateCheck::saveCache (answer ("0.5.2", "Faster loading"));
    openEditor();
    EXPECT_TRUE (editor->updateAvailable);
    press ("settingsTabButton");

    EXPECT_TRUE (updateLabel().isVisible());
    EXPECT_EQ (updateLabel().getText(), juce::String::fromUTF8 ("Update available: 0.5.2 \xe2\x80\x94 Faster loading"));
    EXPECT_EQ (downloadButton().getButtonText(), "Download Update");
    // A fresh cache means the opening editor shows the saved answer without sending any request.
    EXPECT_TRUE (server.requests().empty());   // the cached answer is fresh: nothing fetched
}

TEST_F (UpdateRowTest, OnlyANewerRemoteVersionCountsWhateverTheCacheSays)
{
    // The cache claims an update each time, but none of these counts as newer. That covers the
    // same version, a pre-release of it, text that isn't a version, and an empty one, so the notes
    // and the URL are ignored too.
    for (const char* version : { "0.5.1", "0.5.1-beta", "not a version", "" })
    {
        SCOPED_TRACE (version);
        editor->showUpdateStatus (answer (version, "notes", "https://example.org/get"));
        EXPECT_FALSE (editor->updateAvailable);
        EXPECT_EQ (updateLabel().getText(), "");
        EXPECT_EQ (downloadButton().getButtonText(), "Get Latest Version");
        // With no update, the button falls back to the built-in download page.
        EXPECT_EQ (editor->downloadPageTarget(), UpdateCheck::getDownloadPageUrl());
    }
}

TEST_F (UpdateRowTest, MessageTextAndTooltipFromTheNotes)
{
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    // "abcdefghi " nine times gives 90 characters ending in a space, the longest notes shown
    // whole.
    const juce::String ninety = juce::String::repeatedString ("abcdefghi ", 9);
    const juce::String ninetyOne = ninety + "X";
    ASSERT_EQ (ninety.length(), 90);

    struct Case
    {
        juce::String notes, text, tooltip;
    };
    // Worked cases. 90 characters fit, with the trailing space trimmed. 91 characters are cut to
    // 87 plus "..." (90 in all), while the tooltip keeps all 91. Notes made only of line breaks
    // drop the dash, and the tooltip falls back to the message. Each of "\r" and "\n" becomes a
    // space in the message, but stays in the tooltip. The last case has 90 characters in 91 UTF-8
    // bytes and is shown whole, so the limit counts characters.
    const Case cases[] = {
        { ninety, "Update available: 1.0.0" + dash + ninety.trim(), ninety.trim() },
        { ninetyOne, "Update available: 1.0.0" + dash + ninetyOne.substring (0, 87) + "...", ninetyOne },
        { "\r\n\n", "Update available: 1.0.0", "Update available: 1.0.0" },
        { "  Line one\r\nline two  ", "Update available: 1.0.0" + dash + "Line one  line two", "Line one\r\nline two" },
        { juce::String::fromUTF8 ("\xc3\xa9") + juce::String::repeatedString ("e", 89),
          "Update available: 1.0.0" + dash + juce::String::fromUTF8 ("\xc3\xa9") + juce::String::repeatedString ("e", 89),
          juce::String::fromUTF8 ("\xc3\xa9") + juce::String::repeatedString ("e", 89) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.notes);
        // The version's surrounding spaces are trimmed in the message.
        editor->showUpdateStatus (answer (" 1.0.0 ", c.notes));
        EXPECT_EQ (updateLabel().getText(), c.text);
        EXPECT_EQ (updateLabel().getTooltip(), c.tooltip);
    }
}

TEST (UpdateRowAddresses, AnyWellFormedHttpsAddressIsOpened)
{
    // Accepted addresses use the https scheme in any case and have a non-empty host, which may
    // carry a user, a port or a bracketed IPv6 literal. Rejected are other schemes, hostless
    // forms, characters such as the space, backtick, pipe, quote, backslash, angle brackets and
    // newline, and a "%" not followed by two hex digits.
    const std::pair<const char*, bool> addresses[] = {
        { "https://example.org/tavrin/download", true },
        { "HTTPS://Example.org/Tavrin-1.0.zip", true },
        { "https://example.org/get?version=1.0#notes", true },
        { "https://example.org/~user/a_b.c-d+e,f@g%20h=i", true },
        { "https://example.org/get?a=1&b=2", true },
        { "https://example.org/a;b/(c)/d*/e'f!$", true },
        { "https://user@example.org:8443/get", true },
        { "https://[2001:db8::1]/get", true },
        { "http://example.org/get", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "https:///path", false },
        { "https://?q", false },
        { "https://user@/path", false },
        { "", false },
        { "https://example.org/;touch /tmp/x", false },
        { "https://example.org/$(touch${IFS}x)", false },
        { "https://example.org/`id`", false },
        { "https://example.org/a|b", false },
        { "https://example.org/a b", false },
        { "https://example.org/a\"b", false },
        { "https://example.org/a\\b", false },
        { "https://example.org/a<b>", false },
        { "https://example.org/a\nb", false },
        { "https://example.org/100%", false },
        { "https://example.org/%2", false },
        { "https://example.org/%zz", false },
    };
    for (const auto& [address, accepted] : addresses)
        EXPECT_EQ (Editor::isAcceptedDownloadAddress (juce::String::fromUTF8 (address)), accepted) << address;
    // Raw non-ASCII in the path is refused; only percent-encoded bytes pass.
    EXPECT_FALSE (Editor::isAcceptedDownloadAddress (juce::String::fromUTF8 ("https://example.org/\xc3\xa9")));
}

TEST_F (UpdateRowTest, TheDownloadButtonOpensAnAcceptedAddressElseTheBuiltInPage)
{
    // Whitespace around the served URL is trimmed before the check.
    editor->showUpdateStatus (answer ("2.0.0", {}, "  https://example.org/get  "));
    EXPECT_EQ (editor->downloadPageTarget(), "https://example.org/get");

    editor->showUpdateStatus (answer ("2.0.0", {}, "http://example.org/get"));
    EXPECT_EQ (editor->downloadPageTarget(), UpdateCheck::getDownloadPageUrl());

    editor->showUpdateStatus (answer ("2.0.0", {}, "https://example.org/a b"));
    EXPECT_EQ (editor->downloadPageTarget(), UpdateCheck::getDownloadPageUrl());
    EXPECT_TRUE (UpdateCheck::getDownloadPageUrl().endsWith ("/tavrin/#download"));
    // The fallback page itself must pass the check.
    EXPECT_TRUE (Editor::isAcceptedDownloadAddress (UpdateCheck::getDownloadPageUrl()));
}

#if JUCE_LINUX
// The browser opener gets the address as its only argument, untouched by any shell: an
// opener on PATH that writes down its arguments stands in for xdg-open.
TEST_F (UpdateRowTest, TheDownloadButtonHandsTheAddressToTheOpenerAsOneArgument)
{
    // Linux only. A fake xdg-open placed first on PATH records its argument count and then each
    // argument, one per line, so the test sees exactly what the opener was given.
    const auto bin = appData.root().getChildFile ("bin");
    const auto record = appData.root().getChildFile ("opened.txt");
    const auto marker = appData.root().getChildFile ("shell-ran");
    ASSERT_TRUE (bin.createDirectory());
    const auto opener = bin.getChildFile ("xdg-open");
    // Writing to ".part" and renaming means record only appears once complete, so the wait below
    // never reads a half-written file.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + ".part'\n"
                                         "mv '" + record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    appData.setEnvironment ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toStdString());

    // Through a shell, ";" would end the command and "touch$IFS<marker>" would run.
    const juce::String address ("https://example.org/get?a=1&b=2;touch$IFS" + marker.getFullPathName() + "&c='x'$(id)");
    // The checker accepts this address, so the button really reaches the opener with the
    // shell-looking text in it.
    ASSERT_TRUE (Editor::isAcceptedDownloadAddress (address));
    editor->showUpdateStatus (answer ("2.0.0", {}, address));
    editor->onSettingsTab();
    find<juce::Button> ("getLatestVersionButton").triggerClick();
    ASSERT_TRUE (waitFor ([&] { return record.existsAsFile(); }));
    // "1" is "$#": the whole address arrives as a single argument, byte for byte.
    EXPECT_EQ (record.loadFileAsString(), "1\n" + address + "\n");
    // No marker means no shell interpreted the ";" or "$IFS".
    EXPECT_FALSE (marker.exists());
}
#endif

TEST_F (UpdateRowTest, AForcedCheckThatFailsSaysSo)
{
    server.setResponse ("/version.json", { 500, "", {}, false });
    // Opening settings starts a background check, and its failure is silent.
    press ("settingsTabButton");   // a background check: a failure shows nothing
    ASSERT_TRUE (waitFor ([this] { return server.requests().size() == 1; }));
    waitForTheCheck();
    EXPECT_FALSE (updateLabel().isVisible());

    press ("checkButton");
    // The check button is enabled again once the forced check ends, which is the test's sign that
    // the answer arrived.
    ASSERT_TRUE (waitFor ([this] { return checkButton().isEnabled(); }));
    EXPECT_TRUE (updateLabel().isVisible());
    EXPECT_TRUE (updateLabel().getText().startsWith ("Couldn't check for updates")) << updateLabel().getText();

    // An unreadable document fails as well; a good answer afterwards clears the message.
    serve ("not json");
    press ("checkButton");
    ASSERT_TRUE (waitFor ([this] { return checkButton().isEnabled(); }));
    EXPECT_TRUE (updateLabel().getText().startsWith ("Couldn't check for updates")) << updateLabel().getText();

    // A well-formed answer that is not newer clears the failure message and hides the label.
    serve (R"({"version":"0.5.1"})");
    press ("checkButton");
    ASSERT_TRUE (waitFor ([this] { return checkButton().isEnabled(); }));
    EXPECT_FALSE (updateLabel().isVisible());
    EXPECT_EQ (updateLabel().getText(), "");
}

TEST_F (UpdateRowTest, OpeningSettingsChecksAndShowsAnAvailableUpdate)
{
    serve (R"({"version":"9.0.0","notes":"Big release","downloadUrl":"https://example.org/tavrin-9.zip"})");

    press ("settingsTabButton");
    ASSERT_TRUE (waitFor ([this] { return updateLabel().isVisible(); }));

    EXPECT_EQ (updateLabel().getText(), juce::String::fromUTF8 ("Update available: 9.0.0 \xe2\x80\x94 Big release"));
    EXPECT_EQ (downloadButton().getButtonText(), "Download Update");
    EXPECT_EQ (editor->downloadPageTarget(), "https://example.org/tavrin-9.zip");
    EXPECT_EQ (checkButton().getButtonText(), "Check");

    // Within the check interval a second visit fetches nothing.
    press ("mainTabButton");
    press ("settingsTabButton");
    waitForTheCheck();
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (UpdateRowTest, CheckSaysCheckingUntilTheAnswerArrives)
{
    // The gated request keeps the first check running. The Check press lands while it runs and
    // adds no second request.
    serve (R"({"version":"0.5.1"})", true);
    press ("settingsTabButton");
    press ("checkButton");   // a check runs already: this one is refused

    ASSERT_TRUE (server.waitForGatedRequest());
    deliverPosted();
    // While a check is in flight, the button says so and can't be pressed again.
    EXPECT_EQ (checkButton().getButtonText(), "Checking...");
    EXPECT_FALSE (checkButton().isEnabled());

    server.release();
    ASSERT_TRUE (waitFor ([this] { return checkButton().isEnabled(); }));
    EXPECT_EQ (checkButton().getButtonText(), "Check");
    EXPECT_FALSE (updateLabel().isVisible());
    // 0.5.1 is not newer, so the row stays in its no-update state.
    EXPECT_EQ (downloadButton().getButtonText(), "Get Latest Version");
}

TEST_F (UpdateRowTest, AForcedCheckFetchesAgain)
{
    serve (R"({"version":"0.5.1"})");
    press ("checkButton");
    ASSERT_TRUE (waitFor ([this] { return checkButton().isEnabled(); }));
    serve (R"({"version":"0.6.0"})");
    press ("checkButton");
    // Waiting on both flags, because the answer and the button's re-enabling are separate events.
    // Two requests prove a forced check ignores the fresh cache.
    ASSERT_TRUE (waitFor ([this] { return editor->updateAvailable && checkButton().isEnabled(); }));
    EXPECT_EQ (server.requests().size(), 2u);
}

TEST_F (UpdateRowTest, ClosingTheEditorDuringACheckDropsTheAnswer)
{
    serve (R"({"version":"9.9.9"})", true);
    press ("checkButton");
    ASSERT_TRUE (server.waitForGatedRequest());

    // Closing while the request is held hands the running check over to the retired threads.
    closeEditor();
    server.release();
    // The worker still completes its cache write; its answer finds no editor.
    ASSERT_TRUE (waitFor ([] { return UpdateCheck::loadCache().remoteVersion == "9.9.9"; }));
    // Gives the dropped answer's posted message time to be delivered to no editor, which must not
    // crash.
    pump (100);

    openEditor();
    // A new editor reads the cache the orphaned check left behind.
    EXPECT_TRUE (editor->updateAvailable);   // from the cache the closed editor's check wrote
}

TEST_F (UpdateRowTest, TheNotesShowAsATooltipInTheEditorsOwnWindow)
{
    UpdateCheck::saveCache (answer ("3.0.0", "Line one\nline two"));   // fresh: no check runs
    openEditor();
    editor->addToDesktop (0);
    editor->setVisible (true);
    // Focus and tooltips need a real window on screen, so the editor is put on the desktop first.
    waitUntilViewable (*editor);   // only a shown window takes the focus
    press ("settingsTabButton");
    ASSERT_TRUE (updateLabel().isVisible());

    // The mouse rests on the update label, as a host window's user would hover it.
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->grabFocus();   // tooltips show only while the process's window is active
    // Waits until the window's focus has made this process the foreground one.
    ASSERT_TRUE (waitFor ([] { return juce::Process::isForegroundProcess(); }));
    const auto position = updateLabel().getBounds().getCentre().toFloat();
    // Several small moves over the label make the pointer appear to rest there, which is what
    // starts the tooltip delay.
    for (int move = 0; move < 3; ++move)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.translated (static_cast<float> (move), 0.0f),
                                juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        deliverPosted();
    }

    // A plug-in has no application window that would show tooltips: the editor shows them.
    const auto shownTooltip = [this]() -> juce::TooltipWindow*
    {
        // The tooltip window is looked for among the editor's own children.
        for (auto* child : editor->getChildren())
            if (auto* tooltip = dynamic_cast<juce::TooltipWindow*> (child); tooltip != nullptr && tooltip->isVisible())
                return tooltip;
        return nullptr;
    };
    ASSERT_TRUE (waitFor ([&] { return shownTooltip() != nullptr; }));
    EXPECT_EQ (shownTooltip()->getTipFor (updateLabel()), "Line one\nline two");
}

// A long message keeps to one line (the label draws as many lines as its text area holds
// lines of its font) and keeps clear of the highlight drawn around it, in both states.
TEST_F (UpdateRowTest, TheMessageIsOneLineInsideItsHighlight)
{
    press ("settingsTabButton");
    // Both the long update message and the failure message are checked.
    for (const bool failed : { false, true })
    {
        SCOPED_TRACE (failed);
        if (failed)
            editor->showUpdateCheckFailure();
        else
            editor->showUpdateStatus (answer ("10.2.0", juce::String::repeatedString ("Many fixes ", 8)));
        editor->updatePageVisibility();
        const auto& label = updateLabel();
        ASSERT_TRUE (label.isVisible());

        const auto textArea = label.getBorderSize().subtractedFrom (label.getBounds());
        // The text area's height over the font's height, truncated, gives the number of lines the
        // label can draw. For example, 20 px over a 15 px font gives 1.
        EXPECT_EQ (static_cast<int> (static_cast<float> (textArea.getHeight()) / label.getFont().getHeight()), 1);
        // The highlight is drawn inset 2 px at top and bottom, so the text must keep 6 px clear at
        // the sides and 2 px above and below.
        const auto highlight = label.getBounds().toFloat().withTrimmedTop (2.0f).withTrimmedBottom (2.0f);
        EXPECT_GE (textArea.getX() - highlight.getX(), 6.0f);
        EXPECT_GE (highlight.getRight() - textArea.getRight(), 6.0f);
        EXPECT_GE (textArea.getY() - highlight.getY(), 2.0f);
        EXPECT_GE (highlight.getBottom() - textArea.getBottom(), 2.0f);
    }
}
