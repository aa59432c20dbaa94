#pragma once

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

    /** Whether the glyph drawn is the face's missing-glyph box: the outline the face gives a
        private-use character no face has. */
    static bool isMissingBox (const Drawn& glyph)
    {
        const auto outline = [&] (juce::juce_wchar c)
        {
            juce::Path path;
            glyph.font.getTypefacePtr()->getOutlineForGlyph (static_cast<int> (c), path);
            return path.toString();
        };
        return ! juce::CharacterFunctions::isWhitespace (glyph.character) && outline (glyph.character) == outline (0x10fffd);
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
