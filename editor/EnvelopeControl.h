#pragma once

#include "engine/voice/PackedEnvelopeState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** One ADSR graph of the Sound view: the envelope's shape from its four knobs, and, read
    30 times a second while the graph is on screen and repainted only when it changed, the
    stage, progress and level of the most recently started sounding voice. The filter graph
    is given the envelope amount knob and the filter type box and greys out while either
    switches the filter envelope off.

    The readout reads the engine's live envelope word (one atomic load, no lock); a hidden
    graph neither reads nor repaints, so the Sound view costs nothing on another page.
    The knobs and the box are not owned: the editor destroys the graph before them.
    Message thread only.
*/
class EnvelopeControl : public juce::Component,
                        public juce::Slider::Listener,
                        public juce::Timer
{
public:
    using Readout = std::function<EnvelopeReadout()>;

    static constexpr int timerPeriodMs = 33;

    /** adsrSliders: attack, decay, sustain, release. envelopeAmountSlider and filterTypeBox
        are null for the volume graph. Starts the timer.
    */
    EnvelopeControl (std::array<juce::Slider*, 4> adsrSliders,
                     Readout readout,
                     juce::Slider* envelopeAmountSlider,
                     juce::ComboBox* filterTypeBox);
    ~EnvelopeControl() override;

    void paint (juce::Graphics& g) override;
    void sliderValueChanged (juce::Slider* slider) override;

    /** While the graph shows: takes one reading and repaints when it or the inactive look
        changed; hidden: nothing. */
    void timerCallback() override;

    /** The last reading (stage 0, level and progress 0 before the first). */
    EnvelopeReadout getCurrentReadout() const noexcept { return current; }

    //==============================================================================
    // The graph's geometry and texts, as pure functions of plain values.

    /** The plot inside a graph of this size: x from 10, y from 16 (level 1) down to level 0 at 15
        pixels above the bottom, leaving one line for the caption above and the stage names
        below; width and height are never negative.
    */
    static juce::Rectangle<int> plotArea (int width, int height) noexcept;

    /** The five stage boundaries as fractions of the width: start, end of attack, end of
        decay, start of release, end. The sustain is drawn held for half of attack + decay
        + release, at least 0.25 s.
    */
    static std::array<float, 5> stageBoundaries (float attack, float decay, float release) noexcept;

    /** The five corners of the shape in a plot: start, peak, decay end, release start, end. */
    static std::array<juce::Point<float>, 5> shapePoints (juce::Rectangle<int> plot, float attack, float decay,
                                                          float sustain, float release) noexcept;

    /** The caption for a reading; any stage of 5 or more is the instrument's own envelope. */
    static juce::String captionText (bool active, const EnvelopeReadout& reading, float sustain);

    /** Where the live marker sits in a plot; only meaningful for a stage other than 0. */
    static juce::Point<float> markerPosition (juce::Rectangle<int> plot, const std::array<float, 5>& boundaries,
                                              const EnvelopeReadout& reading) noexcept;

    /** Whether the filter envelope is switched off: the amount knob is near 0 or the filter
        type is "Off". Never for the volume graph.
    */
    bool isInactive() const;

private:
    std::array<juce::Slider*, 4> adsrSliders;
    Readout readout;
    juce::Slider* envelopeAmountSlider = nullptr;
    juce::ComboBox* filterTypeBox = nullptr;
    EnvelopeReadout current;
    bool shownInactive = false;   // the inactive look of the last paint or reading

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeControl)
};
