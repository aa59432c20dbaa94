/*
 * Shows the filter's magnitude response and lets the user drag across it to set cutoff and
 * resonance. Painting reads the cutoff and resonance sliders, the type box and the envelope-amount
 * parameter; listening to the sliders and the box repaints on each change. A press begins change
 * gestures on both parameters and sets dragging; each drag maps the pointer to values and writes
 * them through the parameter tree. Release, a type change or destruction ends the gestures, so
 * each begin is paired with one end. The static functions map pixels to frequency, resonance and
 * decibels and are reused by paint and the drag handlers.
 */
#include "editor/FilterControl.h"

#include "editor/BrindleAudioProcessorEditor.h"
#include "engine/voice/VoiceFilter.h"
#include "plugin/ParameterIds.h"

#include <cmath>

namespace
{
    constexpr int plotLeft = 12;
    constexpr int plotTop = 25;
    // The plot spans 18 dB at its top to -42 dB at its bottom, 60 dB in all.
    constexpr float topDb = 18.0f;
    constexpr float bottomDb = -42.0f;
}

// The three sliders and the box repaint the plot on any change.
FilterControl::FilterControl (juce::AudioProcessorValueTreeState& parametersToUse,
                              juce::Slider& cutoff,
                              juce::Slider& resonance,
                              juce::Slider& envelopeAmount,
                              juce::ComboBox& filterType)
    : parameters (parametersToUse),
      cutoffSlider (cutoff),
      resonanceSlider (resonance),
      envelopeAmountSlider (envelopeAmount),
      filterTypeBox (filterType)
{
    cutoffSlider.addListener (this);
    resonanceSlider.addListener (this);
    envelopeAmountSlider.addListener (this);
    filterTypeBox.addListener (this);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setName ("Filter: drag horizontally for frequency and vertically for resonance");
}

FilterControl::~FilterControl()
{
    // Destroyed mid-drag, the control still ends the gestures it began.
    if (dragging)
        endDragGestures();

    cutoffSlider.removeListener (this);
    resonanceSlider.removeListener (this);
    envelopeAmountSlider.removeListener (this);
    filterTypeBox.removeListener (this);
}

//==============================================================================
juce::Rectangle<int> FilterControl::plotArea (int width, int height) noexcept
{
    // 12 pixels on each side, 25 above for the hint text and 24 below for the frequency labels: a
    // 300 x 200 control gets x 12, y 25, 276 wide, 151 high.
    return { plotLeft, plotTop, juce::jmax (width - 24, 0), juce::jmax (juce::jmax (height, 0) - plotTop - 24, 0) };
}

float FilterControl::cutoffForFraction (float fraction) noexcept
{
    // Logarithmic over three decades: 0 gives 20 Hz, 0.5 gives 20 * 31.6 = 632 Hz, 1 gives 20 kHz.
    // Fractions outside 0..1, from a drag past the plot, stick to the ends.
    return 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 1.0f, fraction));
}

float FilterControl::resonanceForFraction (float fraction) noexcept
{
    // 0 gives 0.5, 0.5 gives 2.236, 1 gives 10; markerPosition's vertical mapping is its inverse.
    return 0.5f * std::pow (20.0f, juce::jlimit (0.0f, 1.0f, fraction));
}

int FilterControl::curveType (int filterType, float cutoffHz, float envelopeAmount) noexcept
{
    // A low-pass fully open with no envelope changes nothing audible, so it is drawn as the flat
    // "off" line.
    if (filterType == filterTypeLowPass && cutoffHz >= 19999.0f && envelopeAmount == 0.0f)
        return filterTypeOff;
    return filterType;
}

float FilterControl::responseLevelDb (int type, float frequencyHz, float cutoffHz, float resonance) noexcept
{
    if (type == filterTypeOff)
        return 0.0f;

    // r is the frequency relative to the cutoff, with the cutoff held at 20 Hz or more so the
    // ratio stays finite.
    const float r = frequencyHz / juce::jmax (cutoffHz, 20.0f);
    const float g = (1.0f - r * r) * (1.0f - r * r);
    const float p = (r / resonance) * (r / resonance);
    float energy = 0.0f;
    switch (type)
    {
        // At the cutoff r = 1, so g = 0 and p = 1/Q²: the low-pass energy is Q², for Q = 2 that is
        // 10 log10 4 = 6 dB.
        case filterTypeLowPass:  energy = 1.0f / (g + p); break;
        case filterTypeHighPass: energy = r * r * r * r / (g + p); break;
        case filterTypeBandPass: energy = p / (g + p); break;
        // Every type not matched above takes the band-reject form.
        default: energy = g / (g + p); break;
    }
    // The floor on energy keeps log10 finite where a band-reject has g = 0 at the cutoff; the
    // result is limited to the plot's decibel range.
    return juce::jlimit (bottomDb, topDb, 10.0f * std::log10 (juce::jmax (energy, 1.0e-7f)));
}

juce::Path FilterControl::responseCurve (juce::Rectangle<int> plot, int type, float cutoffHz, float resonance)
{
    juce::Path curve;
    // Without width the frequency of a column is undefined; without height nothing shows.
    if (plot.getWidth() <= 0 || plot.getHeight() <= 0)
        return curve;

    const auto w = (float) plot.getWidth();
    const auto h = (float) plot.getHeight();
    // One point per pixel column, columns + 1 in all, so the curve reaches the plot's right edge.
    const int columns = juce::roundToInt (w);
    for (int i = 0; i <= columns; ++i)
    {
        const float f = 20.0f * std::pow (1000.0f, (float) i / w);
        const float level = responseLevelDb (type, f, cutoffHz, resonance);
        // Decibels map linearly to y: 18 dB at the plot top, -42 dB at the bottom, 0 dB at 18/60 =
        // 0.3 of the height down.
        const juce::Point<float> point ((float) (plot.getX() + i), (float) plot.getY() + (topDb - level) / (topDb - bottomDb) * h);
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    return curve;
}

juce::Point<float> FilterControl::markerPosition (juce::Rectangle<int> plot, float cutoffHz, float resonance) noexcept
{
    const auto w = (float) plot.getWidth();
    const auto h = (float) plot.getHeight();
    // The inverse of cutoffForFraction and resonanceForFraction: 632 Hz sits at half the width,
    // resonance 2.236 at half the height.
    return { (float) plot.getX() + w * std::log (cutoffHz / 20.0f) / std::log (1000.0f),
             (float) plot.getBottom() - h * std::log (2.0f * resonance) / std::log (20.0f) };
}

//==============================================================================
int FilterControl::selectedFilterType() const
{
    // No selection (index -1) reads as type 0; higher indices are limited to the off type.
    return juce::jlimit (0, (int) filterTypeOff, juce::jmax (filterTypeBox.getSelectedItemIndex(), 0));
}

void FilterControl::setParameterFromPad (const juce::String& parameterId, float value)
{
    // An unknown ID does nothing; the value is snapped to the parameter's legal range before
    // normalising.
    if (auto* parameter = parameters.getParameter (parameterId))
    {
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }
}

void FilterControl::beginDragGestures()
{
    dragging = true;
    parameters.getParameter (paramid::filterCutoffHz)->beginChangeGesture();
    parameters.getParameter (paramid::filterResonance)->beginChangeGesture();
}

void FilterControl::endDragGestures()
{
    dragging = false;
    parameters.getParameter (paramid::filterCutoffHz)->endChangeGesture();
    parameters.getParameter (paramid::filterResonance)->endChangeGesture();
}

void FilterControl::mouseDown (const juce::MouseEvent& event)
{
    // An "Off" filter or a double-click starts no drag.
    if (filterTypeBox.getSelectedItemIndex() == filterTypeOff || event.getNumberOfClicks() > 1)
        return;

    // A pad without a plot has no position to map: it starts no gesture.
    if (plotArea (getWidth(), getHeight()).isEmpty())
        return;

    beginDragGestures();
    // Applies the pressed position at once, so a click without movement also sets both values.
    mouseDrag (event);
}

void FilterControl::mouseDrag (const juce::MouseEvent& event)
{
    const auto plot = plotArea (getWidth(), getHeight());
    // Drags after the gestures ended, for example after a type change, do nothing until the next
    // press.
    if (! dragging || plot.isEmpty())
        return;

    const float fx = ((float) event.position.x - (float) plot.getX()) / (float) plot.getWidth();
    // y grows downwards, so the fraction is measured up from the plot's bottom.
    const float fy = ((float) plot.getBottom() - (float) event.position.y) / (float) plot.getHeight();
    setParameterFromPad (paramid::filterCutoffHz, cutoffForFraction (fx));
    setParameterFromPad (paramid::filterResonance, resonanceForFraction (fy));
}

void FilterControl::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        endDragGestures();
}

void FilterControl::sliderValueChanged (juce::Slider*)
{
    repaint();
}

void FilterControl::comboBoxChanged (juce::ComboBox*)
{
    // A type change mid-drag ends the gestures, which also stops the drag.
    if (dragging)
        endDragGestures();
    repaint();
}

//==============================================================================
void FilterControl::paint (juce::Graphics& g)
{
    using Editor = BrindleAudioProcessorEditor;
    const auto plot = plotArea (getWidth(), getHeight());
    const auto w = (float) plot.getWidth();

    g.setColour (Editor::panelColour());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setFont (Editor::bodyFont (11.0f, false));

    // Grid lines at 100 Hz, 1 kHz and 10 kHz fall at 0.23, 0.57 and 0.9 of the width.
    for (const float f : { 100.0f, 1000.0f, 10000.0f })
    {
        const float x = (float) plot.getX() + w * std::log (f / 20.0f) / std::log (1000.0f);
        // The text colour faintly: the same quiet line on both themes' panels (Modern's
        // outline is itself a faint white, which a replaced alpha would make bright).
        g.setColour (Editor::textColour().withAlpha ((juce::uint8) 0x1f));
        if (plot.getHeight() > 0)
            g.fillRect (juce::roundToInt (x), plot.getY(), 1, plot.getHeight());

        const char* label = f < 1000.0f ? "100 Hz" : (f < 10000.0f ? "1 kHz" : "10 kHz");
        g.setColour (Editor::secondaryTextColour());
        g.drawText (label, juce::Rectangle<float> (x - 25.0f, (float) plot.getBottom() + 4.0f, 50.0f, 16.0f),
                    juce::Justification::centred, true);
    }

    const auto cutoff = (float) cutoffSlider.getValue();
    const auto resonance = (float) resonanceSlider.getValue();
    const int type = selectedFilterType();
    // The envelope amount comes from the parameter itself, only to decide whether an open low-pass
    // is drawn flat.
    const float envelopeAmount = parameters.getRawParameterValue (paramid::filterEnvelopeAmount)->load();
    const auto curve = responseCurve (plot, curveType (type, cutoff, envelopeAmount), cutoff, resonance);

    // An empty plot gives an empty curve, and then neither fill nor stroke is drawn.
    if (! curve.isEmpty())
    {
        auto area = curve;
        area.lineTo ((float) plot.getRight(), (float) plot.getBottom());
        area.lineTo ((float) plot.getX(), (float) plot.getBottom());
        area.closeSubPath();
        g.setColour (Editor::accentColour().withAlpha ((juce::uint8) 0x1f));
        g.fillPath (area);
        g.setColour (Editor::accentColour());
        g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // The marker follows the selected type, not curveType, so an open low-pass drawn flat still
    // shows its marker.
    if (type != filterTypeOff)
    {
        const auto marker = markerPosition (plot, cutoff, resonance);
        g.setColour (Editor::accentColour().withAlpha ((juce::uint8) 0x33));
        g.fillEllipse (juce::Rectangle<float> (20.0f, 20.0f).withCentre (marker));
        g.setColour (Editor::accentColour());
        g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (marker));
    }

    g.setColour (Editor::secondaryTextColour());
    // The hint sits in the top 22 pixels, above the plot that starts at 25.
    g.drawText (type == filterTypeOff ? "Filter off" : "Drag left/right: frequency   Up/down: resonance",
                juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 22)), juce::Justification::centred, true);
}
