#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The filter pad of the Sound view: the magnitude response of the chosen filter type over
    20 Hz to 20 kHz on a logarithmic axis, with a marker at the current cutoff and
    resonance. Dragging sets both parameters at once, inside one host change gesture per
    parameter from the press to the release, so a host records the drag as automation.

    It draws from the three sound knobs and the filter type combo box it is given and
    writes "filterCutoffHz" and "filterResonance" straight to the parameter tree; the
    knobs follow through their attachments and repaint the pad. Nothing referenced is
    owned: the editor destroys the pad before them. Message thread only.
*/
class FilterControl : public juce::Component,
                      public juce::Slider::Listener,
                      public juce::ComboBox::Listener
{
public:
    FilterControl (juce::AudioProcessorValueTreeState& parameters,
                   juce::Slider& cutoffSlider,
                   juce::Slider& resonanceSlider,
                   juce::Slider& envelopeAmountSlider,
                   juce::ComboBox& filterTypeBox);
    ~FilterControl() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /** Sets the parameter to value, limited and snapped to its range, notifying the host. */
    void setParameterFromPad (const juce::String& parameterId, float value);

    /** Ends both change gestures of a drag (once). */
    void endDragGestures();

    bool isDragging() const noexcept { return dragging; }

    //==============================================================================
    // The pad's geometry and response, as pure functions of plain values.

    /** The plot inside a pad of this size: x from 12, y from 25 (+18 dB) down to -42 dB;
        width and height are never negative.
    */
    static juce::Rectangle<int> plotArea (int width, int height) noexcept;

    /** Cutoff in Hz for a horizontal fraction 0..1 of the plot (20 Hz .. 20 kHz). */
    static float cutoffForFraction (float fraction) noexcept;
    /** Resonance for a vertical fraction 0..1 of the plot, from the bottom (0.5 .. 10). */
    static float resonanceForFraction (float fraction) noexcept;

    /** The curve drawn: the filter type (0..4), except that a low pass at 19999 Hz or more
        with an envelope amount of exactly 0 draws flat (4), as the engine then bypasses it.
    */
    static int curveType (int filterType, float cutoffHz, float envelopeAmount) noexcept;

    /** Level in dB (-42..18) of a curve type at a frequency; 0 for type 4. */
    static float responseLevelDb (int curveType, float frequencyHz, float cutoffHz, float resonance) noexcept;

    /** The response curve over a plot, one point per pixel column; empty when the plot
        has no width or height.
    */
    static juce::Path responseCurve (juce::Rectangle<int> plot, int curveType, float cutoffHz, float resonance);

    /** Where the marker of (cutoff, resonance) sits in a plot. */
    static juce::Point<float> markerPosition (juce::Rectangle<int> plot, float cutoffHz, float resonance) noexcept;

private:
    /** The filter type's selected index limited to 0..4 (no selection reads as 0). */
    int selectedFilterType() const;
    void beginDragGestures();

    juce::AudioProcessorValueTreeState& parameters;
    juce::Slider& cutoffSlider;
    juce::Slider& resonanceSlider;
    juce::Slider& envelopeAmountSlider;
    juce::ComboBox& filterTypeBox;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterControl)
};
