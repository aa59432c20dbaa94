#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Text that may mix scripts, drawn run by run: each run of characters in the first face
    that has their glyphs, the text's own face first, then the installed fallback faces
    (EditorLookAndFeel::glyphFallbackFamilies). A fallback keeps the text's weight where
    the face has it. One line of text is squeezed to no less than a given share of its
    width and beyond that ends in "...". Text fields take a font whose typeface makes the
    same choice per character. Message thread only: the glyph answers are remembered per
    face.
*/
namespace glyphruns
{
    struct Run
    {
        juce::String text;
        juce::Font font;
    };

    /** Whether font's face draws c as a glyph of its own rather than its missing-glyph box. */
    bool hasGlyph (const juce::Font& font, juce::juce_wchar c);

    /** text cut into runs. Whitespace stays in the run before it; a character that no face
        has stays in font. Text of ASCII alone is one run in font. */
    std::vector<Run> split (const juce::Font& font, const juce::String& text);

    /** font with a typeface that draws each character in the face split gives it (blanks
        aside), for widgets that lay out all their text in one font: text fields. font
        itself where no fallback face is installed, or when it is such a font already. */
    juce::Font inRunFaces (const juce::Font& font);

    /** The width of text drawn in runs at font's size. */
    float width (const juce::Font& font, const juce::String& text);

    struct Line
    {
        juce::GlyphArrangement glyphs;
        bool cut = false;   // ends in "..." because the whole text does not fit
    };

    /** One line of text placed in area by justification (centred vertically unless it says
        top or bottom), squeezed to no less than minimumScale of its width, then cut. */
    Line layOut (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                 juce::Justification justification, float minimumScale = 0.8f);

    /** Draws layOut's line in the context's colour; true when the text was cut. */
    bool draw (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification, float minimumScale = 0.8f);

    /** Draws text wrapped by words over as many lines as area holds, in colour. */
    void drawWrapped (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification justification, juce::Colour colour);
}
