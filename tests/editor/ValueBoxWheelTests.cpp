#include "EditorTestFixture.h"

#include "plugin/ParameterIds.h"

namespace
{
    /** The editor on the desktop, as in a host's window, with wheel turns delivered through
        its window's peer like real ones. */
    class ValueBoxWheel : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            // A filter that is on, so that its knobs take input.
            find<juce::ComboBox> ("filterTypeComboBox").setSelectedItemIndex (0, juce::sendNotificationSync);
            editor->addToDesktop (0);
            editor->setVisible (true);
            ASSERT_TRUE (pumpUntil ([this] { return editor->getPeer() != nullptr && editor->isShowing(); }));
        }

        /** The label that shows the slider's value and opens for typing when clicked. */
        static juce::Label& valueBoxOf (juce::Slider& slider)
        {
            for (auto* child : slider.getChildren())
                if (auto* box = dynamic_cast<juce::Label*> (child))
                    return *box;
            throw std::runtime_error (("no value box in " + slider.getComponentID()).toStdString());
        }

        /** One notch of the wheel up over the centre of component. */
        void wheelOver (juce::Component& component)
        {
            const auto centre = editor->getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
            auto* hit = editor->getComponentAt (centre.toInt());
            ASSERT_TRUE (hit == &component || component.isParentOf (hit));
            juce::MouseWheelDetails wheel;
            wheel.deltaX = 0.0f;
            wheel.deltaY = 0.25f;
            wheel.isReversed = false;
            wheel.isSmooth = false;
            wheel.isInertial = false;
            // Turns closer together than the clock's resolution count as one.
            eventTime += 100;
            editor->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, centre, eventTime, wheel);
        }

        float parameter (const char* id) const
        {
            return processor->getValueTreeState().getRawParameterValue (id)->load();
        }

        juce::int64 eventTime = juce::Time::currentTimeMillis();
    };

    struct Box
    {
        const char* page;       // "play" or "sound"
        const char* slider;
        const char* parameter;
    };

    const Box boxes[] = {
        { "play", "masterVolumeSlider", paramid::masterVolume },
        { "play", "polyphonySlider", paramid::polyphony },
        { "sound", "knob1", paramid::filterResonance },    // a horizontal knob's box, on the right
        { "sound", "knob9", paramid::ampSustain },          // a rotary knob's box, below
    };
}

// The wheel over the box that shows a slider's value moves the slider as over the slider.
TEST_F (ValueBoxWheel, TheWheelOverAValueBoxChangesItsSlider)
{
    for (const auto& box : boxes)
    {
        SCOPED_TRACE (box.slider);
        juce::String (box.page) == "play" ? editor->onMainTab() : editor->onSoundTab();
        auto& slider = find<juce::Slider> (box.slider);
        ASSERT_TRUE (pumpUntil ([&] { return slider.isShowing(); }));
        ASSERT_TRUE (slider.isEnabled());
        slider.setValue (slider.proportionOfLengthToValue (0.5), juce::sendNotificationSync);
        const auto before = parameter (box.parameter);

        wheelOver (valueBoxOf (slider));
        EXPECT_TRUE (pumpUntil ([&] { return parameter (box.parameter) > before; }))
            << before << " stayed " << parameter (box.parameter);
        EXPECT_FALSE (valueBoxOf (slider).isBeingEdited());
    }
}

// While its value is being typed, the box keeps the wheel away from the slider: the typed
// text stays and the value does not move under it.
TEST_F (ValueBoxWheel, TheWheelOverAValueBoxBeingEditedChangesNothing)
{
    for (const auto& box : boxes)
    {
        SCOPED_TRACE (box.slider);
        juce::String (box.page) == "play" ? editor->onMainTab() : editor->onSoundTab();
        auto& slider = find<juce::Slider> (box.slider);
        ASSERT_TRUE (pumpUntil ([&] { return slider.isShowing(); }));
        slider.setValue (slider.proportionOfLengthToValue (0.5), juce::sendNotificationSync);
        const auto before = parameter (box.parameter);

        auto& label = valueBoxOf (slider);
        label.showEditor();
        auto* field = label.getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        field->setText ("1", false);

        wheelOver (*field);
        wheelOver (label);
        // Nothing is to happen: whatever the wheel posted has been delivered once this returns.
        deliverPosted();
        EXPECT_EQ (parameter (box.parameter), before);
        EXPECT_TRUE (label.isBeingEdited());
        ASSERT_NE (label.getCurrentTextEditor(), nullptr);
        EXPECT_EQ (label.getCurrentTextEditor()->getText(), "1");
        label.hideEditor (true);
    }
}
