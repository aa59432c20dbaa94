#pragma once

#include "plugin/BrindleAudioProcessor.h"
#include "plugin/LoadingTestSupport.h"
#include "plugin/TestInstrument.h"

#include "support/Sf2Writer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

/** Helpers for the tests of the Play and Sound pages and their graphs. */
namespace pagetest
{
    /** Opens the box's popup menu and presses the item with this text, as a user does
        (through the item's accessibility action, which is what a click triggers). The
        menu's result then reaches the box through the framework's posted messages.
    */
    inline bool pressPopupItem (juce::ComboBox& box, const juce::String& itemText)
    {
        box.showPopup();
        std::function<juce::AccessibilityHandler* (juce::Component&)> findItem = [&] (juce::Component& c) -> juce::AccessibilityHandler*
        {
            if (auto* handler = c.getAccessibilityHandler())
                if (handler->getTitle() == itemText && handler->getActions().contains (juce::AccessibilityActionType::press))
                    return handler;
            for (auto* child : c.getChildren())
                if (auto* found = findItem (*child))
                    return found;
            return nullptr;
        };
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = desktop.getComponent (i); window != nullptr && window != box.getTopLevelComponent())
                if (auto* item = findItem (*window))
                    return item->getActions().invoke (juce::AccessibilityActionType::press);
        return false;
    }

    /** Every channel, alpha included, within tolerance. */
    inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        const int d = juce::jmax (std::abs (actual.getRed() - expected.getRed()),
                                  std::abs (actual.getGreen() - expected.getGreen()),
                                  std::abs (actual.getBlue() - expected.getBlue()),
                                  std::abs (actual.getAlpha() - expected.getAlpha()));
        if (d <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
    }

    /** Counts the host change gestures of every parameter, by parameter index. */
    struct GestureCounter : juce::AudioProcessorListener
    {
        explicit GestureCounter (juce::AudioProcessor& p) : processor (p)   { processor.addListener (this); }
        ~GestureCounter() override                                         { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override   { ++ends[index]; }

        juce::AudioProcessor& processor;
        std::map<int, int> begins, ends;
    };

    /** The colour a card body has at height y (Modern: the fill brightened by 0.04 at the top
        to darkened by 0.06 at the bottom; Classic: the fill to darkened by 0.2), away from
        its sheen, lines and glow.
    */
    /** WCAG relative luminance of an opaque colour. */
    inline double luminance (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    /** The contrast ratio of two opaque colours (1 to 21). */
    inline double contrast (juce::Colour a, juce::Colour b)
    {
        const auto la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    inline juce::Colour cardBodyAt (juce::Rectangle<float> card, juce::Colour fill, bool modern, float y)
    {
        const auto top = modern ? fill.brighter (0.04f) : fill;
        const auto bottom = modern ? fill.darker (0.06f) : fill.darker (0.2f);
        return top.interpolatedWith (bottom, (y + 0.5f - card.getY()) / card.getHeight());
    }

    /** Stands in for a list's model while it lives: passes everything on and notes which
        rows were painted, so a test can tell whether a change repainted a row on screen.
    */
    struct PaintedRows : juce::ListBoxModel
    {
        explicit PaintedRows (juce::ListBox& l) : list (l), model (*l.getModel())   { list.setModel (this); }
        ~PaintedRows() override                                                              { list.setModel (&model); }

        int getNumRows() override                                    { return model.getNumRows(); }
        void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
        {
            painted.insert (row);
            model.paintListBoxItem (row, g, w, h, selected);
        }
        void selectedRowsChanged (int row) override                  { model.selectedRowsChanged (row); }
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override { model.listBoxItemClicked (row, e); }

        juce::ListBox& list;
        juce::ListBoxModel& model;
        std::set<int> painted;
    };

    /** A mouse event on component at position (component coordinates). */
    inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, int clicks = 1,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, position, now, clicks, false };
    }

    /** Types text into a slider's text box and confirms it, as a user would. */
    inline void typeInto (juce::Slider& slider, const juce::String& text)
    {
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
            {
                box->setText (text, juce::sendNotificationSync);
                return;
            }
        ADD_FAILURE() << "slider " << slider.getName() << " has no text box";
    }

    /** The text a slider's text box shows. */
    inline juce::String shownText (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                return box->getText();
        return {};
    }

    /** An SF2 with two banks: Piano (0:0), Strings (0:5), Kit (128:0) and Kit Two (128:3),
        all playing the looped sine.
    */
    inline juce::File writeBankedSf2 (const juce::File& folder, const juce::String& name = "banked.sf2")
    {
        Sf2Writer writer;
        const int sample = writer.addSample ("sine", Sf2Writer::sine (4410, 100.0));
        writer.sample (sample).loopEnd = 4400;
        const Sf2Writer::Zone looped { Sf2Writer::gen (Sf2Writer::sampleModes, 1) };
        writer.addSimplePreset ("Piano", 0, 0, sample, looped);
        writer.addSimplePreset ("Strings", 5, 0, sample, looped);
        writer.addSimplePreset ("Kit", 0, 128, sample, looped);
        writer.addSimplePreset ("Kit Two", 3, 128, sample, looped);
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        writer.writeTo (file);
        return file;
    }

    inline std::vector<PresetInfo> bankedPresets()
    {
        return { { 0, 0, 0, "Piano" }, { 0, 5, 1, "Strings" }, { 128, 0, 2, "Kit" }, { 128, 3, 3, "Kit Two" } };
    }

    inline std::vector<PresetInfo> sinePresets()
    {
        return { { 0, 0, 0, "Sine" }, { 0, 5, 1, "Sine Five" } };
    }
}
