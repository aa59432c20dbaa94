/*
 * Tests the editor's Sound view: knob text entry and display, filter-type rules, Save and Reset,
 * pad gestures, live envelope graphs, theme colours, fixed layout and status-line placement. The
 * fixture seeds a library state holding one looped-sine library, builds the processor and editor,
 * and switches to the Sound tab. loadSine then selects that library and waits for the restore, so
 * tests needing an instrument call it first.
 */
#include "EditorTestFixture.h"
#include "PageTestSupport.h"

#include "editor/EnvelopeControl.h"
#include "editor/FilterControl.h"

using namespace loadingtest;

namespace
{
    /** The editor on the Sound view, with the looped sine loaded as library "Sine". */
    class SoundPage : public EditorTest
    {
    protected:
        // Order matters: the state is seeded before makeProcessor so the processor lists the
        // library, and the editor is opened afterwards so its combo box shows it.
        void SetUp() override
        {
            EditorTest::SetUp();
            sine = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
            seedLibraryState ({ library ("0123456789abcdef0123456789abcdef", sine, pagetest::sinePresets(), "Sine") });
            makeProcessor();
            openEditor();
            find<juce::TextButton> ("soundTabButton").triggerClick();
            // Flushes messages posted by the tab click so the view is settled before a test
            // begins.
            deliverPosted();
        }

        void loadSine()
        {
            // A synchronous notification starts the load before waitForRestore. deliverChanges
            // then lets the editor catch up with the loaded instrument.
            find<juce::ComboBox> ("libraryFileComboBox").setSelectedItemIndex (1, juce::sendNotificationSync);
            ASSERT_TRUE (waitForRestore (*processor));
            deliverChanges();
        }

        // knob0 to knob6 are the filter's controls and knob7 to knob10 the volume envelope's, as
        // the Layout captions show.
        juce::Slider& knob (int index) { return find<juce::Slider> ("knob" + juce::String (index)); }

        juce::File sine;
    };
}

// Typed text in the eleven knobs: units, out-of-range and non-finite text through the real
// text boxes into the parameters, and the value text shown afterwards.
TEST_F (SoundPage, KnobsReadAndShowValueTexts)
{
    // value is in the parameter's own units; shown is the text the box shows afterwards.
    struct Case { int knob; const char* parameter; const char* text; float value; float tolerance; const char* shown; };
    // Out-of-range text clamps (99k to 20 kHz, -99 to -8 oct, 60 s to 10 s, 250% to 100%).
    // Non-finite text goes to the minimum ("nan" gives 20 Hz, and "1e999" overflows to 0%).
    // Cutoffs under 1 kHz show no decimals, so 999.6 reads "1000 Hz".
    const Case cases[] = {
        { 0, paramid::filterCutoffHz, "2k", 2000.0f, 0.5f, "2.00 kHz" },
        { 0, paramid::filterCutoffHz, "2 kHz", 2000.0f, 0.5f, "2.00 kHz" },
        { 0, paramid::filterCutoffHz, "500", 500.0f, 0.1f, "500 Hz" },
        { 0, paramid::filterCutoffHz, "999.6", 999.6f, 0.1f, "1000 Hz" },
        { 0, paramid::filterCutoffHz, "nan", 20.0f, 0.01f, "20 Hz" },
        { 0, paramid::filterCutoffHz, "99k", 20000.0f, 0.5f, "20.00 kHz" },
        { 1, paramid::filterResonance, "50", 2.24f, 0.001f, "50%" },   // 0.5 x 20^0.5 on the 0.01 grid
        { 1, paramid::filterResonance, "nan", 0.5f, 0.001f, "0%" },
        { 1, paramid::filterResonance, "inf", 0.5f, 0.001f, "0%" },
        { 1, paramid::filterResonance, "100%", 10.0f, 0.001f, "100%" },
        { 2, paramid::filterEnvelopeAmount, "-2.5", -2.5f, 0.001f, "-2.5 oct" },
        { 2, paramid::filterEnvelopeAmount, "Off", 0.0f, 0.0f, "Off" },
        { 2, paramid::filterEnvelopeAmount, "0.01", 0.01f, 0.001f, "+0.0 oct" },
        { 2, paramid::filterEnvelopeAmount, "-99", -8.0f, 0.001f, "-8.0 oct" },
        { 3, paramid::filterAttackSeconds, "250 ms", 0.25f, 0.001f, "250 ms" },
        { 4, paramid::filterDecaySeconds, "250MS", 0.25f, 0.001f, "250 ms" },
        { 6, paramid::filterReleaseSeconds, "1.5 s", 1.5f, 0.001f, "1.50 s" },
        { 6, paramid::filterReleaseSeconds, "2", 2.0f, 0.001f, "2.00 s" },       // bare: seconds, as shown
        { 7, paramid::ampAttackSeconds, "0.493 s", 0.493f, 0.001f, "493 ms" },
        { 7, paramid::ampAttackSeconds, "50", 0.05f, 0.001f, "50 ms" },         // bare: milliseconds, as shown
        { 7, paramid::ampAttackSeconds, "0.999 s", 0.999f, 0.001f, "999 ms" },
        { 8, paramid::ampDecaySeconds, "-inf", 0.0f, 0.0f, "0 ms" },
        { 10, paramid::ampReleaseSeconds, "60 s", 10.0f, 0.001f, "10.00 s" },
        { 5, paramid::filterSustain, "75", 0.75f, 0.001f, "75%" },
        { 9, paramid::ampSustain, "1e999", 0.0f, 0.0f, "0%" },
        { 9, paramid::ampSustain, "250%", 1.0f, 0.0f, "100%" },
    };

    // Resonance shows its log position in 0.5..10: ln(0.707/0.5)/ln(20) ≈ 0.116, shown as 12%.
    EXPECT_EQ (pagetest::shownText (knob (1)), "12%") << "the default 0.707";
    EXPECT_EQ (pagetest::shownText (knob (2)), "Off");
    for (const auto& c : cases)
    {
        pagetest::typeInto (knob (c.knob), c.text);
        EXPECT_NEAR (value (*processor, c.parameter), c.value, c.tolerance) << c.knob << " " << c.text;
        // Guards against a non-finite parameter value, which EXPECT_NEAR alone might not catch.
        EXPECT_TRUE (std::isfinite (value (*processor, c.parameter))) << c.knob << " " << c.text;
        EXPECT_EQ (pagetest::shownText (knob (c.knob)), c.shown) << c.knob << " " << c.text;
    }
}

// The filter type's rules run for a user's choice and for host automation alike: "Off"
// disables the filter's seven knobs, Band Pass and Notch call the cutoff "Frequency".
TEST_F (SoundPage, FilterTypeRules)
{
    auto& box = find<juce::ComboBox> ("filterTypeComboBox");
    auto& caption = find<juce::Label> ("knobLabel0");
    EXPECT_EQ (box.getText(), "Off") << "the parameter's default";
    EXPECT_FALSE (knob (0).isEnabled());

    struct Case { bool host; int type; const char* caption; bool filterKnobsEnabled; };
    // Indices 2 and 3 caption the cutoff "Frequency", and index 4 disables knobs 0 to 6. The
    // volume knobs 7 to 10 stay enabled in every case.
    const Case cases[] = {
        { false, 0, "Cutoff", true }, { false, 2, "Frequency", true }, { false, 4, "Cutoff", false },
        { true, 3, "Frequency", true }, { true, 1, "Cutoff", true }, { true, 4, "Cutoff", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.host ? "host " : "user ") + juce::String (c.type));
        if (c.host)
            set (*processor, paramid::filterType, (float) c.type);
        else
            box.setSelectedItemIndex (c.type, juce::sendNotificationSync);

        // Host changes reach the editor asynchronously, so the checks are retried until they hold.
        eventually ([&]
        {
            EXPECT_EQ (value (*processor, paramid::filterType), (float) c.type);
            EXPECT_EQ (box.getSelectedItemIndex(), c.type);
            EXPECT_EQ (caption.getText(), c.caption);
            // Only the caption label changes; the knob's own name stays "Cutoff".
            EXPECT_EQ (knob (0).getName(), "Cutoff");
            for (int i = 0; i < 11; ++i)
                EXPECT_EQ (knob (i).isEnabled(), i >= 7 || c.filterKnobsEnabled) << i;
        });
    }
}

// Save stores the patch's sound settings and Reset forgets them; both only with an instrument.
TEST_F (SoundPage, SaveAndReset)
{
    auto& save = find<juce::TextButton> ("saveButton");
    auto& reset = find<juce::TextButton> ("resetButton");
    // All three buttons wait for an instrument.
    EXPECT_FALSE (save.isEnabled());
    EXPECT_FALSE (reset.isEnabled());
    EXPECT_FALSE (find<juce::TextButton> ("saveAsButton").isEnabled());

    loadSine();
    ASSERT_TRUE (save.isEnabled());
    // Typing a change first gives Save something to store.
    pagetest::typeInto (knob (0), "1k");
    save.triggerClick();
    eventually ([&] { EXPECT_EQ (find<juce::Label> ("messageLabel").getText(), "Saved sound settings for this preset."); });

    reset.triggerClick();
    eventually ([&] { EXPECT_EQ (find<juce::Label> ("messageLabel").getText(), "Reset this preset to soundfont defaults."); });
}

// A drag on the editor's pad is one gesture per parameter and moves the knobs with it.
TEST_F (SoundPage, PadDragIsOneGestureThroughTheEditor)
{
    // Type 0 enables the filter, so the pad takes drags.
    set (*processor, paramid::filterType, 0.0f);
    deliverChanges();
    auto& pad = find<FilterControl> ("filterControl");
    EXPECT_EQ (pad.getBounds(), juce::Rectangle<int> (40, 300, 387, 166));
    ASSERT_TRUE (pad.isVisible());

    pagetest::GestureCounter gestures (*processor);
    // The drag runs from the plot's bottom-left corner to its centre.
    const auto plot = FilterControl::plotArea (pad.getWidth(), pad.getHeight()).toFloat();
    pad.mouseDown (pagetest::mouseAt (pad, plot.getBottomLeft()));
    pad.mouseDrag (pagetest::mouseAt (pad, plot.getCentre()));
    pad.mouseUp (pagetest::mouseAt (pad, plot.getCentre()));

    const int cutoff = processor->getValueTreeState().getParameter (paramid::filterCutoffHz)->getParameterIndex();
    eventually ([&]
    {
        // Down, drag and up together make exactly one begin and one end.
        EXPECT_EQ (gestures.begins[cutoff], 1);
        EXPECT_EQ (gestures.ends[cutoff], 1);
        // The centre is the geometric middle of each log range: sqrt(20 × 20000) ≈ 632.456 Hz and
        // sqrt(0.5 × 10) ≈ 2.24.
        EXPECT_NEAR (knob (0).getValue(), 632.456, 0.1);
        EXPECT_NEAR (knob (1).getValue(), 2.24, 0.001);
    });
}

// The graphs read the engine's live word only while the Sound view shows them: a note in
// its attack is seen on the Sound view, not on the Play view.
TEST_F (SoundPage, GraphsReadTheEngineOnlyWhileShown)
{
    loadSine();
    // A 2 s attack keeps the note in its attack stage for the whole test.
    set (*processor, paramid::ampAttackSeconds, 2.0f);
    // Preparing the processor and putting the editor on the desktop lets processBlock run and the
    // graphs' timers fire.
    processor->prepareToPlay (44100.0, 441);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& volume = find<EnvelopeControl> ("volumeEnvelopeControl");
    EXPECT_EQ (volume.getBounds(), juce::Rectangle<int> (467, 266, 437, 56));
    EXPECT_EQ (find<EnvelopeControl> ("filterEnvelopeControl").getBounds(), juce::Rectangle<int> (467, 469, 437, 56));

    // The note starts while the Play view is shown.
    find<juce::TextButton> ("mainTabButton").triggerClick();
    deliverPosted();
    juce::AudioBuffer<float> buffer (2, 441);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    processor->processBlock (buffer, midi);
    // Proves the engine has live state to read, so an idle readout below comes from the graph not
    // reading it.
    ASSERT_NE (processor->getEngine().getLiveEnvelopeState(), 0u);

    // Five timer periods pass while the graphs are hidden.
    pumpTimerTicks (EnvelopeControl::timerPeriodMs, 5);
    EXPECT_EQ (volume.getCurrentReadout().stage, envelopeStageIdle) << "hidden on the Play view";

    find<juce::TextButton> ("soundTabButton").triggerClick();
    eventually ([&]
    {
        EXPECT_EQ (volume.getCurrentReadout().stage, envelopeStageAttack);
        EXPECT_EQ (find<EnvelopeControl> ("filterEnvelopeControl").getCurrentReadout().stage, envelopeStageSustain)
            << "the filter envelope's times are 0";
    });
    // Takes the editor off the desktop again before the fixture ends.
    editor->removeFromDesktop();
}

// Pixels of the Sound view in both themes: the three section cards, the pad's and the
// graphs' backgrounds.
TEST_F (SoundPage, PixelsInBothThemes)
{
    for (const int theme : { 0, 1 })
    {
        SCOPED_TRACE (theme);
        setTheme (theme);
        editor->repaint();
        const auto image = snapshot();
        // Theme 1 uses the modern card body, which cardBodyAt computes from the card's bounds and
        // the row's y.
        const bool modern = theme == 1;
        const auto dark = BrindleAudioProcessorEditor::darkCardColour();
        const auto panel = BrindleAudioProcessorEditor::panelColour();

        // Card rectangles are fractional, so the expected body colour is computed at the sampled
        // row, not read from a flat fill.
        const juce::Rectangle<float> filterCard (24.0f, 232.0f, 419.24f, 394.0f);
        const juce::Rectangle<float> volumeCard (455.24f, 232.0f, 460.76f, 191.0f);
        const juce::Rectangle<float> filterEnvelopeCard (455.24f, 435.0f, 460.76f, 191.0f);
        EXPECT_TRUE (pagetest::near (image.getPixelAt (30, 470), pagetest::cardBodyAt (filterCard, dark, modern, 470.0f)));
        EXPECT_TRUE (pagetest::near (image.getPixelAt (460, 360), pagetest::cardBodyAt (volumeCard, dark, modern, 360.0f)));
        EXPECT_TRUE (pagetest::near (image.getPixelAt (460, 560), pagetest::cardBodyAt (filterEnvelopeCard, dark, modern, 560.0f)));

        EXPECT_TRUE (pagetest::near (image.getPixelAt (45, 380), panel)) << "the pad, left of its plot";
        EXPECT_TRUE (pagetest::near (image.getPixelAt (470, 300), panel)) << "the volume graph";
        EXPECT_TRUE (pagetest::near (image.getPixelAt (470, 503), panel)) << "the filter graph";
        // Between the cards: the window's dark card, not a section.
        EXPECT_FALSE (pagetest::near (image.getPixelAt (449, 470), pagetest::cardBodyAt (filterCard, dark, modern, 470.0f), 0));
    }
}

// The Sound view's widgets at the fixed size.
TEST_F (SoundPage, Layout)
{
    struct Case { juce::String id; juce::Rectangle<int> bounds; };
    std::vector<Case> cases = {
        { "filterTypeComboBox", { 257, 242, 170, 28 } }, { "filterControl", { 40, 300, 387, 166 } },
        { "volumeEnvelopeControl", { 467, 266, 437, 56 } }, { "filterEnvelopeControl", { 467, 469, 437, 56 } },
    };
    for (int k = 0; k < 3; ++k)
    {
        // Filter knobs 0 to 2 stack in 46 px rows from y 474: at 474, 520 and 566.
        cases.push_back ({ "knobLabel" + juce::String (k), { 40, 474 + 46 * k, 112, 46 } });
        cases.push_back ({ "knob" + juce::String (k), { 152, 474 + 46 * k, 275, 46 } });
    }
    for (int j = 0; j < 4; ++j)
    {
        // Four 109 px columns from x 467. Volume knobs 7 to 10 sit at y 342 and filter envelope
        // knobs 3 to 6 at y 545, each knob inset 3 px on both sides (103 = 109 − 6).
        cases.push_back ({ "knobLabel" + juce::String (7 + j), { 467 + 109 * j, 326, 109, 16 } });
        cases.push_back ({ "knob" + juce::String (7 + j), { 470 + 109 * j, 342, 103, 71 } });
        cases.push_back ({ "knobLabel" + juce::String (3 + j), { 467 + 109 * j, 529, 109, 16 } });
        cases.push_back ({ "knob" + juce::String (3 + j), { 470 + 109 * j, 545, 103, 71 } });
    }
    for (const auto& c : cases)
    {
        auto* component = findComponent (c.id);
        ASSERT_NE (component, nullptr) << c.id;
        EXPECT_EQ (component->getBounds(), c.bounds) << c.id;
        EXPECT_TRUE (component->isVisible()) << c.id;
    }

    const char* const captions[] = { "Cutoff", "Resonance", "Envelope amount", "Attack", "Decay", "Sustain", "Release",
                                     "Attack", "Decay", "Sustain", "Release" };
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (find<juce::Label> ("knobLabel" + juce::String (i)).getText(), captions[i]) << i;
    // The accessible names add the section to captions that repeat, such as "Decay".
    EXPECT_EQ (knob (4).getName(), "Filter Decay");
    EXPECT_EQ (knob (10).getName(), "Volume Release");
    EXPECT_EQ (find<EnvelopeControl> ("volumeEnvelopeControl").getName(), "Volume envelope graph");
}

// The Sound view's Save, Save As... and Reset take the left of the top row: the status line
// moves right of them there and nothing covers it; on the other pages it keeps its place.
TEST_F (SoundPage, StatusLineIsNeverCoveredByTheSaveButtons)
{
    const auto& status = find<juce::Label> ("statusLabel");
    for (const bool loaded : { false, true })
    {
        SCOPED_TRACE (loaded);
        if (loaded)
            loadSine();
        ASSERT_TRUE (status.isVisible());
        for (const auto* id : { "saveButton", "saveAsButton", "resetButton" })
        {
            ASSERT_TRUE (find<juce::Button> (id).isVisible()) << id;
            EXPECT_FALSE (find<juce::Button> (id).getBounds().intersects (status.getBounds())) << id;
        }
        // On the Sound view the label starts at x 362 but keeps the right edge of the other pages:
        // 362 + 274 = 24 + 612 = 636.
        EXPECT_EQ (status.getBounds(), juce::Rectangle<int> (362, 108, 274, 22));
        EXPECT_FALSE (status.getText().isEmpty());
    }

    for (const auto* tab : { "mainTabButton", "libraryBrowserTabButton", "settingsTabButton" })
    {
        press (tab);
        EXPECT_EQ (status.getBounds(), juce::Rectangle<int> (24, 108, 612, 22)) << tab;
    }
    press ("soundTabButton");
    EXPECT_EQ (status.getBounds(), juce::Rectangle<int> (362, 108, 274, 22));
    // The Settings page started the background update check: it ends before the process
    // does, which may be right after this suite.
    EXPECT_TRUE (pumpUntil ([this] { return editor->updateChecker == nullptr || ! editor->updateChecker->isRunning(); }, 60000));
}
