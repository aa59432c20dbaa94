#include "editor/EditorLookAndFeel.h"

#include "editor/BrindleAudioProcessorEditor.h"

using Editor = BrindleAudioProcessorEditor;

juce::String EditorLookAndFeel::getButtonStyle (const juce::Component& button)
{
    const auto* style = button.getProperties().getVarPointer ("style");
    return style != nullptr ? style->toString() : juce::String ("secondary");
}

juce::Colour EditorLookAndFeel::shadeButtonColour (juce::Colour colour, bool highlighted, bool down)
{
    if (down)
        return colour.brighter (Editor::isModernTheme() ? 0.1f : 0.08f);
    if (highlighted)
        return colour.brighter (0.05f);
    return colour;
}

float EditorLookAndFeel::buttonFontHeight (const juce::Component& button, int buttonHeight)
{
    const float fontSize = static_cast<float> (button.getProperties().getWithDefault ("fontSize", 0.0));
    if (fontSize > 0.0f)
        return fontSize;
    return juce::jlimit (13.0f, 17.0f, static_cast<float> (buttonHeight) * 0.42f);
}

void EditorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool highlighted, bool down)
{
    LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, highlighted, down);
}

juce::Font EditorLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return Editor::bodyFont (buttonFontHeight (button, buttonHeight), true);
}

void EditorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    LookAndFeel_V4::drawButtonText (g, button, highlighted, down);
}

juce::Font EditorLookAndFeel::getPopupMenuFont() { return Editor::bodyFont (14.0f, false); }

void EditorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                      int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    LookAndFeel_V4::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
}

juce::Font EditorLookAndFeel::getComboBoxFont (juce::ComboBox&) { return Editor::bodyFont (16.0f, true); }

void EditorLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    LookAndFeel_V4::drawLabel (g, label);
}

juce::Font EditorLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();
    return font.getHeight() > 0.0f ? font : Editor::bodyFont (15.5f, false);
}

void EditorLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float minSliderPos, float maxSliderPos,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}
