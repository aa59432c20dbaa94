// The theme palette, the two fonts, the wordmark typeface and the card painter. Each
// reads sharedEditorTheme on every call and keeps nothing, so a theme change shows at
// the next repaint.

#include "editor/BrindleAudioProcessorEditor.h"

#include "TavrinFonts.h"

namespace
{
    juce::Colour themed (juce::uint32 modern, juce::uint32 classic)
    {
        return juce::Colour (BrindleAudioProcessorEditor::isModernTheme() ? modern : classic);
    }

    /** Lato when installed, else the framework's default sans-serif name. The default face
        of some systems is much wider than the faces the layout was measured with. */
    juce::String fallbackFamily()
    {
        static const bool hasLato = juce::Font::findAllTypefaceNames().contains ("Lato");
        return hasLato ? juce::String ("Lato") : juce::Font::getDefaultSansSerifFontName();
    }

    /** family, or the fallback when it is not installed (the framework would otherwise fall
        back to a plain face and lose bold). */
    juce::String installedOrFallback (const juce::String& family)
    {
        static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
        return installed.contains (family) ? family : fallbackFamily();
    }

    /** A font of this family whose glyphs have the size Avenir Next's have at this height:
        Lato's line (ascent + descent) is 1.2 em, Avenir Next's 1.366 em. */
    juce::Font sizedFont (const juce::String& family, float height, int styleFlags)
    {
        return { family, family == "Lato" ? height * (1.2f / 1.366f) : height, styleFlags };
    }

    juce::ColourGradient verticalGradient (juce::Colour top, juce::Colour bottom, juce::Rectangle<float> area)
    {
        return { top, area.getCentreX(), area.getY(), bottom, area.getCentreX(), area.getBottom(), false };
    }

    /** The highlight: a glow hugging the card's bottom edge, strongest at the edge and fading
        upwards within 3 pixels, so it stays below the card's text. Cards no taller than
        minHeight get none. */
    void paintBottomGlow (juce::Graphics& g, juce::Rectangle<float> bounds, float inset, float minHeight, juce::Colour colour)
    {
        const auto gh = juce::jlimit (0.0f, 3.0f, bounds.getHeight() - minHeight);
        if (gh <= 0.0f)
            return;
        const juce::Rectangle<float> glow (bounds.getX() + inset * bounds.getWidth(), bounds.getBottom() - 1.0f - gh,
                                           (1.0f - 2.0f * inset) * bounds.getWidth(), gh);
        g.setGradientFill (verticalGradient (colour.withAlpha ((juce::uint8) 0), colour, glow));
        g.fillRoundedRectangle (glow, gh / 2.0f);
    }
}

bool BrindleAudioProcessorEditor::isModernTheme() noexcept { return sharedEditorTheme.load() == 1; }

juce::Colour BrindleAudioProcessorEditor::buttonColour()          { return themed (0xff26262c, 0xff2a313d); }
juce::Colour BrindleAudioProcessorEditor::accentColour()          { return themed (0xffc9a04e, 0xffe5c27d); }
juce::Colour BrindleAudioProcessorEditor::primaryButtonColour()   { return themed (0xff8c6c30, 0xff9f7736); }
juce::Colour BrindleAudioProcessorEditor::outlineColour()         { return themed (0x12ffffff, 0xff697486); }
juce::Colour BrindleAudioProcessorEditor::textColour()            { return themed (0xffe4e0d9, 0xffe3e2e4); }
juce::Colour BrindleAudioProcessorEditor::secondaryTextColour()   { return themed (0xffb0aa9f, 0xffaeafb6); }
juce::Colour BrindleAudioProcessorEditor::mutedTextColour()       { return juce::Colour (0xff908b82); }   // 4.5:1 on the dark cards
juce::Colour BrindleAudioProcessorEditor::panelColour()           { return themed (0xff0e0e11, 0xff11151d); }
juce::Colour BrindleAudioProcessorEditor::dangerColour()          { return themed (0xffc87a6e, 0xff763f38); }
juce::Colour BrindleAudioProcessorEditor::highlightOutlineColour(){ return themed (0x38c8a550, 0x66e5c27d); }
juce::Colour BrindleAudioProcessorEditor::cardColour()            { return themed (0xff1e1e23, 0xff3a4352); }
juce::Colour BrindleAudioProcessorEditor::darkCardColour()        { return themed (0xff16161a, 0xff1b2029); }
// Dimmer than typed text; 5:1 on the field, so that its antialiased strokes still read at 4.5:1.
juce::Colour BrindleAudioProcessorEditor::placeholderTextColour() { return juce::Colour (0xff9a958c); }

juce::Colour BrindleAudioProcessorEditor::presetRowSubtitleColour (bool playing)
{
    // Opaque: at a lower alpha the accent falls under 4.5:1 on a selected row's glow in Modern.
    return playing ? accentColour() : secondaryTextColour();
}

juce::Font BrindleAudioProcessorEditor::bodyFont (float height, bool bold)
{
    const bool modern = isModernTheme();
    auto font = sizedFont (modern ? fallbackFamily() : installedOrFallback ("Avenir Next"), height,
                           bold ? juce::Font::bold : juce::Font::plain);
    font.setExtraKerningFactor (modern ? 0.008f : 0.015f);
    return font;
}

juce::Font BrindleAudioProcessorEditor::headingFont (float height)
{
    const bool modern = isModernTheme();
    auto font = sizedFont (modern ? fallbackFamily() : installedOrFallback ("Avenir Next Condensed"), height, juce::Font::bold);
    font.setExtraKerningFactor (modern ? 0.03f : 0.04f);
    font.setHorizontalScale (modern ? 0.97f : 1.0f);
    return font;
}

juce::Typeface::Ptr BrindleAudioProcessorEditor::wordmarkTypeface()
{
    // Made once per process and kept until the module unloads.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (TavrinFonts::Wordmark_ttf, static_cast<size_t> (TavrinFonts::Wordmark_ttfSize));
    return typeface;
}

void BrindleAudioProcessorEditor::paintCard (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius,
                                             juce::Colour fill, juce::Colour outline, bool highlighted)
{
    const auto r = cornerRadius;
    const auto transparent = juce::Colour (0x00000000);

    if (isModernTheme())
    {
        g.setColour (juce::Colour (0x4c000000));
        g.fillRoundedRectangle (bounds.translated (0.0f, 1.0f), r);

        g.setGradientFill (verticalGradient (fill.brighter (0.04f), fill.darker (0.06f), bounds));
        g.fillRoundedRectangle (bounds, r);

        const juce::Rectangle<float> sheen (bounds.getX() + 1.5f, bounds.getY() + 1.5f,
                                            juce::jmax (bounds.getWidth() - 3.0f, 0.0f),
                                            juce::jmin (juce::jmax (bounds.getHeight() - 3.0f, 0.0f), 0.35f * bounds.getHeight()));
        g.setGradientFill (verticalGradient (juce::Colours::white.withAlpha ((juce::uint8) 6), transparent, sheen));
        g.fillRoundedRectangle (sheen, juce::jmax (r - 2.0f, 2.0f));

        g.setColour (highlighted ? highlightOutlineColour() : outline);
        g.drawRoundedRectangle (bounds, r, 1.0f);

        if (highlighted)
            paintBottomGlow (g, bounds, 0.25f, 4.0f, accentColour().withAlpha ((juce::uint8) 0x14));
        return;
    }

    g.setColour (juce::Colour (0x7307090d));
    g.fillRoundedRectangle (bounds.translated (0.0f, 2.0f), r + 0.5f);

    g.setGradientFill (verticalGradient (fill, fill.darker (0.2f), bounds));
    g.fillRoundedRectangle (bounds, r);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawRoundedRectangle ({ bounds.getX() + 1.4f, bounds.getY() + 1.4f,
                              juce::jmax (bounds.getWidth() - 2.8f, 0.0f), juce::jmax (bounds.getHeight() - 2.8f, 0.0f) },
                            juce::jmax (r - 1.5f, 1.0f), 1.0f);

    g.setColour (juce::Colour (0xe607090d));
    g.drawRoundedRectangle (bounds, r, 1.3f);

    if (highlighted)
        paintBottomGlow (g, bounds, 0.18f, 6.0f, accentColour().withAlpha ((juce::uint8) 0x3b));
}

//==============================================================================
void BrindleAudioProcessorEditor::styleLabel (juce::Label& label, const juce::String& text, const juce::Font& font, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);
}

void BrindleAudioProcessorEditor::styleTitleLabel (juce::Label& label, const juce::String& text)
{
    styleLabel (label, text, bodyFont (13.0f, true), titleColour());
}

juce::Colour BrindleAudioProcessorEditor::titleColour()
{
    // Dense enough for 4.5:1 on the brightest card a title sits on.
    return accentColour().withAlpha (0.9f);
}

void BrindleAudioProcessorEditor::styleSecondaryButton (juce::TextButton& button)
{
    button.getProperties().set ("style", "secondary");
    button.setColour (juce::TextButton::buttonColourId, buttonColour());
    button.setColour (juce::TextButton::textColourOffId, textColour());
}

void BrindleAudioProcessorEditor::styleComboBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, panelColour());
    box.setColour (juce::ComboBox::outlineColourId, outlineColour());
    box.setColour (juce::ComboBox::textColourId, textColour());
    box.setColour (juce::ComboBox::arrowColourId, accentColour());
}

void BrindleAudioProcessorEditor::styleTextField (juce::TextEditor& field, float fontHeight)
{
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setScrollbarsShown (false);
    field.setJustification (juce::Justification::centredLeft);   // text in the middle of a field of any height
    EditorLookAndFeel::drawTextInRuns (field, bodyFont (fontHeight, false));
    field.setColour (juce::TextEditor::backgroundColourId, panelColour());
    field.setColour (juce::TextEditor::outlineColourId, outlineColour());
    field.setColour (juce::TextEditor::focusedOutlineColourId, accentColour());
    field.setColour (juce::TextEditor::textColourId, textColour());
    field.setColour (juce::TextEditor::highlightColourId, accentColour().withAlpha (0.32f));
    field.setColour (juce::CaretComponent::caretColourId, textColour());
}

