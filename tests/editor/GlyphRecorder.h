#pragma once

#include "editor/EditorLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A software renderer that also notes every glyph drawn through it, with the font it was
    drawn in. The system's faces number their glyphs by character, so each note names the
    character too. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Drawn
    {
        juce::Font font;
        juce::juce_wchar character;
    };

    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        drawn.push_back ({ getFont(), static_cast<juce::juce_wchar> (glyphNumber) });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    /** Whether the glyph drawn is a missing-glyph box: the outline its font, or any
        fallback face (a font that picks a face per character may reach one), gives a
        private-use character no face has. */
    static bool isMissingBox (const Drawn& glyph)
    {
        if (juce::CharacterFunctions::isWhitespace (glyph.character))
            return false;
        const auto outline = [] (const juce::Font& font, juce::juce_wchar c)
        {
            juce::Path path;
            font.getTypefacePtr()->getOutlineForGlyph (static_cast<int> (c), path);
            return path.toString();
        };
        const auto drawn = outline (glyph.font, glyph.character);
        if (drawn == outline (glyph.font, 0x10fffd))
            return true;
        for (const auto& family : EditorLookAndFeel::glyphFallbackFamilies())
            for (const auto& style : juce::Font::findAllTypefaceStyles (family))
                if (drawn == outline (juce::Font (family, style, glyph.font.getHeight()), 0x10fffd))
                    return true;
        return false;
    }

    /** Whether the glyph drawn is the one face's own font gives its character. */
    static bool drawnAs (const Drawn& glyph, const juce::Font& face)
    {
        juce::Path drawn, own;
        glyph.font.getTypefacePtr()->getOutlineForGlyph (static_cast<int> (glyph.character), drawn);
        face.getTypefacePtr()->getOutlineForGlyph (static_cast<int> (glyph.character), own);
        return drawn.toString() == own.toString();
    }

    /** The characters drawn, in order. */
    juce::String text() const
    {
        juce::String s;
        for (const auto& glyph : drawn)
            s += juce::String::charToString (glyph.character);
        return s;
    }

    /** The characters drawn as missing-glyph boxes. */
    juce::String boxes() const
    {
        juce::String s;
        for (const auto& glyph : drawn)
            if (isMissingBox (glyph))
                s += juce::String::charToString (glyph.character);
        return s;
    }

    std::vector<Drawn> drawn;
};
