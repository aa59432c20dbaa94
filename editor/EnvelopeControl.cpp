/*
 * Draws one ADSR graph and a live marker for the envelope's current stage and level. The shape
 * comes from the four knobs on each paint, and any knob change repaints through the slider
 * listener. The timer polls the readout, keeps the last reading in current, and repaints only when
 * that reading or the inactive look changed. paint records the look it drew in shownInactive so
 * the timer does not repaint the same picture again. The static geometry and caption functions
 * take plain values, and paint combines them.
 */
#include "editor/EnvelopeControl.h"

#include "editor/BrindleAudioProcessorEditor.h"
#include "engine/voice/VoiceFilter.h"

#include <cmath>
#include <utility>

namespace
{
    constexpr int plotLeft = 10;
    constexpr int plotTop = 16;
    constexpr int namesHeight = 15;
    // Indexed by stage - 1: live stage i + 1 is named by stageNames[i].
    const char* const stageNames[] = { "Attack", "Decay", "Sustain", "Release" };

    juce::String percentText (float fraction)
    {
        return juce::String (juce::roundToInt (fraction * 100.0f)) + "%";
    }
}

// Only the four ADSR sliders are listened to; a change of the amount knob or filter type reaches
// the picture through the timer's inactive check. Each ADSR pointer is dereferenced, so none may
// be null.
EnvelopeControl::EnvelopeControl (std::array<juce::Slider*, 4> sliders,
                                  Readout readoutToUse,
                                  juce::Slider* amountSlider,
                                  juce::ComboBox* typeBox)
    : adsrSliders (sliders),
      readout (std::move (readoutToUse)),
      envelopeAmountSlider (amountSlider),
      filterTypeBox (typeBox)
{
    for (auto* slider : adsrSliders)
        slider->addListener (this);
    setName ("Envelope shape and live stage");
    startTimer (timerPeriodMs);
}

EnvelopeControl::~EnvelopeControl()
{
    // The timer is stopped first so no callback runs while the listeners are being removed.
    stopTimer();
    for (auto* slider : adsrSliders)
        slider->removeListener (this);
}

void EnvelopeControl::sliderValueChanged (juce::Slider*)
{
    repaint();
}

void EnvelopeControl::timerCallback()
{
    // A hidden graph takes no reading, so current stays at the last shown reading until it is
    // visible again.
    if (! isShowing())
        return;

    // Only a new reading or a switch of the filter envelope changes the picture; repainting
    // an unchanged graph 30 times a second costs a few percent of a core with nothing playing.
    const auto reading = readout();
    const bool inactive = isInactive();
    // Exact comparison: any change of level, progress or stage, however small, causes a repaint.
    if (reading.level == current.level && reading.progress == current.progress && reading.stage == current.stage
        && inactive == shownInactive)
        return;

    current = reading;
    shownInactive = inactive;
    repaint();
}

bool EnvelopeControl::isInactive() const
{
    if (envelopeAmountSlider == nullptr)
        return false;
    // An amount within 0.005 of zero counts as off. The type box is checked only when one was
    // given.
    return std::abs (envelopeAmountSlider->getValue()) < 0.005
        || (filterTypeBox != nullptr && filterTypeBox->getSelectedItemIndex() == filterTypeOff);
}

//==============================================================================
juce::Rectangle<int> EnvelopeControl::plotArea (int width, int height) noexcept
{
    // Leaves 10 pixels on each side. For a 200 x 100 graph the plot is x 10, y 16, 180 wide, 100 -
    // 16 - 15 = 69 high.
    return { plotLeft, plotTop, juce::jmax (width - 20, 0), juce::jmax (juce::jmax (height, 0) - plotTop - namesHeight, 0) };
}

std::array<float, 5> EnvelopeControl::stageBoundaries (float attack, float decay, float release) noexcept
{
    // The 0.25 floor also keeps total above zero, so all-zero knobs give 0, 0, 0, 1, 1 instead of
    // a division by zero.
    const float hold = juce::jmax ((attack + decay + release) / 2.0f, 0.25f);
    const float total = attack + decay + hold + release;
    // For example attack 0.1, decay 0.2, release 0.5: hold is 0.4, total 1.2, giving 0, 0.083,
    // 0.25, 0.583, 1.
    return { 0.0f, attack / total, (attack + decay) / total, (attack + decay + hold) / total, 1.0f };
}

std::array<juce::Point<float>, 5> EnvelopeControl::shapePoints (juce::Rectangle<int> plot, float attack, float decay,
                                                                 float sustain, float release) noexcept
{
    const auto b = stageBoundaries (attack, decay, release);
    const auto x = (float) plot.getX();
    const auto top = (float) plot.getY();
    const auto w = (float) plot.getWidth();
    const auto h = (float) plot.getHeight();
    const float bottom = top + h;
    // sustain is a 0..1 level: 1 puts the plateau at the plot top, 0 on its bottom.
    const float sustainY = bottom - h * sustain;
    return { juce::Point<float> (x, bottom),
             juce::Point<float> (x + w * b[1], top),
             juce::Point<float> (x + w * b[2], sustainY),
             juce::Point<float> (x + w * b[3], sustainY),
             juce::Point<float> (x + w, bottom) };
}

juce::String EnvelopeControl::captionText (bool active, const EnvelopeReadout& reading, float sustain)
{
    // The inactive caption wins over any reading; then idle, then the instrument's envelope, then
    // the four named stages.
    if (! active)
        return "Envelope inactive: filter or amount is off";
    if (reading.stage == envelopeStageIdle)
        return "Decay ends at " + percentText (sustain);
    if (reading.stage >= envelopeStageInstrument)
        return "Original envelope  " + percentText (reading.level);

    // Only stages 1 to 4 reach here, so stageNames[stage - 1] stays in bounds.
    auto text = juce::String (stageNames[reading.stage - 1]) + "  " + percentText (reading.level);
    if (reading.stage == envelopeStageDecay)
        text << "  to " << percentText (sustain);
    return text;
}

juce::Point<float> EnvelopeControl::markerPosition (juce::Rectangle<int> plot, const std::array<float, 5>& b,
                                                    const EnvelopeReadout& reading) noexcept
{
    float fraction = 0.0f;
    // With the instrument's envelope the stage positions do not apply, so the marker sits in the
    // middle of the sustain hold.
    if (reading.stage >= envelopeStageInstrument)
        fraction = (b[2] + b[3]) / 2.0f;
    else if (reading.stage > envelopeStageIdle)
        fraction = b[(size_t) reading.stage - 1] + (b[(size_t) reading.stage] - b[(size_t) reading.stage - 1]) * reading.progress;

    return { (float) plot.getX() + (float) plot.getWidth() * fraction,
             (float) plot.getBottom() - (float) plot.getHeight() * reading.level };
}

//==============================================================================
void EnvelopeControl::paint (juce::Graphics& g)
{
    using Editor = BrindleAudioProcessorEditor;
    const auto plot = plotArea (getWidth(), getHeight());
    const auto w = (float) plot.getWidth();

    g.setColour (Editor::panelColour());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const auto attack = (float) adsrSliders[0]->getValue();
    const auto decay = (float) adsrSliders[1]->getValue();
    const auto sustain = (float) adsrSliders[2]->getValue();
    const auto release = (float) adsrSliders[3]->getValue();
    const auto points = shapePoints (plot, attack, decay, sustain, release);
    const bool active = ! isInactive();
    // Records the look drawn here so the next timer tick does not repaint it again.
    shownInactive = ! active;
    const auto colour = active ? Editor::accentColour() : Editor::secondaryTextColour();

    // Filled area under the shape; it closes along the plot's bottom back to the start.
    juce::Path area;
    area.startNewSubPath (points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        area.lineTo (points[i]);
    area.lineTo ((float) plot.getRight(), (float) plot.getBottom());
    area.closeSubPath();
    g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
    g.fillPath (area);

    for (int i = 0; i < 4; ++i)
    {
        // A live stage is highlighted only while the graph is active; inactive graphs draw all
        // four segments alike.
        const bool isCurrent = active && current.stage == i + 1;
        g.setColour (isCurrent ? colour : colour.withAlpha ((juce::uint8) 0x8c));
        g.drawLine ({ points[(size_t) i], points[(size_t) i + 1] }, isCurrent ? 2.8f : 1.6f);
        // The names keep the full colour: they are small text on the dark panel.
        g.setColour (colour);
        g.setFont (Editor::bodyFont (10.5f, isCurrent));
        // Each name takes a fixed quarter of the plot width, independent of where its segment
        // lies.
        g.drawText (stageNames[i], juce::Rectangle<float> ((float) plot.getX() + (float) i * w / 4.0f,
                                                           (float) plot.getBottom() + 1.0f, w / 4.0f, (float) namesHeight - 1.0f),
                    juce::Justification::centred, true);
    }

    // An idle reading shows no marker, since markerPosition has no stage to place it in.
    if (active && current.stage != envelopeStageIdle)
    {
        const auto marker = markerPosition (plot, stageBoundaries (attack, decay, release), current);
        g.setColour (colour.withAlpha ((juce::uint8) 0x40));
        // The guide line and halo need plot height; the small dot is drawn even in a flat plot.
        if (plot.getHeight() > 0)
        {
            g.fillRect (juce::roundToInt (marker.x), plot.getY(), 1, plot.getHeight());
            g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (marker));
        }
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (marker));
    }

    g.setColour (colour);
    g.setFont (Editor::bodyFont (11.0f, false));
    // The caption fills the strip above the plot, clipped to the graph's height when the graph is
    // shorter than plotTop.
    g.drawText (captionText (active, current, sustain),
                juce::Rectangle<int> (plot.getX(), 0, plot.getWidth(), juce::jmin (getHeight(), plotTop)),
                juce::Justification::centredLeft, true);
}
