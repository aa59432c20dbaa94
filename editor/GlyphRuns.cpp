/*
 * Splits text into runs by the first face that has each character's glyph, then measures, lays out
 * and draws those runs. hasGlyph compares a character's outline with the face's missing-glyph box
 * and caches the answer; facesFor and faceFor choose the face, and split groups neighbouring
 * characters by that choice. layOut places the runs as one glyph arrangement, squeezing them and
 * then cutting with "...", while drawWrapped hands the runs to an attributed string instead.
 * inRunFaces wraps a font in a RunTypeface, which makes the same choice per character inside one
 * typeface for widgets that take a single font. The caches are function statics with no locking.
 */
#include "editor/GlyphRuns.h"

#include "editor/EditorLookAndFeel.h"

#include <map>

namespace glyphruns
{
    namespace
    {
        // Turns the outline of c's first glyph into a string, so that two glyphs can be compared
        // by shape.
        juce::String outlineOf (juce::Typeface& typeface, juce::juce_wchar c)
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
            juce::Path outline;
            if (! glyphs.isEmpty())
                typeface.getOutlineForGlyph (glyphs.getFirst(), outline);
            return outline.toString();
        }

        /** font in another family, bold where the family has a bold face. */
        juce::Font inFamily (const juce::Font& font, const juce::String& family)
        {
            // The answer is cached per family name for the process's life, so
            // findAllTypefaceStyles runs once per family.
            static std::map<juce::String, bool> hasBold;
            const auto [entry, isNew] = hasBold.try_emplace (family, false);
            if (isNew)
                entry->second = juce::Font::findAllTypefaceStyles (family).contains ("Bold");
            auto face = font;
            face.setTypefaceName (family);
            // Any other style of font, such as italic, is dropped: the fallback is only ever Bold
            // or Regular.
            face.setTypefaceStyle (font.isBold() && entry->second ? "Bold" : "Regular");
            return face;
        }

        bool isAscii (const juce::String& text)
        {
            // Any code point of 0x80 or more makes the text non-ASCII; empty text counts as ASCII.
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                if (p.getAndAdvance() >= 0x80)
                    return false;
            return true;
        }

        bool isBlank (juce::juce_wchar c)
        {
            // Control characters below 0x20 count as blank, so tabs and line breaks join the run
            // before them.
            return c < 0x20 || juce::CharacterFunctions::isWhitespace (c);
        }

        /** font, then font in each fallback family other than its own. */
        std::vector<juce::Font> facesFor (const juce::Font& font)
        {
            // The text's own face is always index 0, the index faceFor returns for ASCII and for
            // characters that no face has.
            std::vector<juce::Font> faces { font };
            for (const auto& family : EditorLookAndFeel::glyphFallbackFamilies())
                if (family != font.getTypefaceName())
                    faces.push_back (inFamily (font, family));
            return faces;
        }

        /** The first of faces that has c's glyph; the first when none has it. */
        size_t faceFor (const std::vector<juce::Font>& faces, juce::juce_wchar c)
        {
            // ASCII is taken to be in the text's own face without asking, which skips the outline
            // comparison for most characters.
            if (c < 0x80)
                return 0;
            for (size_t i = 0; i < faces.size(); ++i)
                if (hasGlyph (faces[i], c))
                    return i;
            return 0;
        }

        /** A typeface that draws each character in the first of faces that has its glyph.
            Glyphs keep the faces' numbers, which on Linux (the only system with fallbacks
            here) are the characters themselves, so a glyph's number tells its face. */
        class RunTypeface final : public juce::Typeface
        {
        public:
            explicit RunTypeface (const juce::Font& own)
                // A style of its own, so that no glyph cache takes it for the plain face.
                : juce::Typeface (own.getTypefaceName(), own.getTypefaceStyle() + " + fallbacks"), faces (facesFor (own))
            {
                // typefaces gets one pointer per entry of faces, so an index from faceFor picks
                // from both.
                for (const auto& face : faces)
                    typefaces.push_back (face.getTypefacePtr());
            }

            // Metrics come from the text's own face, so line height and baseline match the plain
            // font whatever fallbacks a line uses.
            float getAscent() const override { return typefaces.front()->getAscent(); }
            float getDescent() const override { return typefaces.front()->getDescent(); }
            float getHeightToPointsFactor() const override { return typefaces.front()->getHeightToPointsFactor(); }
            bool isHinted() const override { return typefaces.front()->isHinted(); }

            // The width is the last offset, the one after the last glyph; getGlyphPositions always
            // adds the leading 0, so empty text gives 0.
            float getStringWidth (const juce::String& text) override
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                getGlyphPositions (text, glyphs, offsets);
                return offsets.getLast();
            }

            void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
            {
                // Run by run, so that each face kerns its own pairs.
                offsets.add (0.0f);
                // Each run's offsets count from the run's own start, so they are shifted by where
                // the previous run ended, and the run's first offset is skipped because that end
                // already stands for it. Example: runs 10 and 6 wide give offsets 0, …, 10, …, 16.
                for (auto p = text.getCharPointer(); ! p.isEmpty();)
                {
                    const auto face = faceFor (faces, *p);
                    juce::String run;
                    while (! p.isEmpty() && faceFor (faces, *p) == face)
                        run += juce::String::charToString (p.getAndAdvance());
                    juce::Array<int> runGlyphs;
                    juce::Array<float> runOffsets;
                    typefaces[face]->getGlyphPositions (run, runGlyphs, runOffsets);
                    const float start = offsets.getLast();
                    glyphs.addArray (runGlyphs);
                    for (int i = 1; i < runOffsets.size(); ++i)
                        offsets.add (start + runOffsets[i]);
                }
            }

            bool getOutlineForGlyph (int glyph, juce::Path& path) override
            {
                return typefaceFor (glyph).getOutlineForGlyph (glyph, path);
            }

            juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
            {
                return typefaceFor (glyph).getEdgeTableForGlyph (glyph, transform, fontHeight);
            }

        private:
            // The glyph number is handed to faceFor as if it were a character; any number below
            // 0x80 goes to face 0.
            juce::Typeface& typefaceFor (int glyph)
            {
                return *typefaces[faceFor (faces, static_cast<juce::juce_wchar> (glyph))];
            }

            // faces and typefaces share indices, so faceFor's answer indexes both.
            const std::vector<juce::Font> faces;
            std::vector<juce::Typeface::Ptr> typefaces;
        };
    }

    bool hasGlyph (const juce::Font& font, juce::juce_wchar c)
    {
        // The lists ask for every row they paint, so each answer is kept per face.
        static std::map<juce::String, juce::String> missingBoxes;
        static std::map<std::pair<juce::String, juce::juce_wchar>, bool> known;
        // A font without a typeface reports no glyph, and nothing is cached for it.
        auto typeface = font.getTypefacePtr();
        if (typeface == nullptr)
            return false;
        const auto face = typeface->getName() + "/" + typeface->getStyle();
        const auto [entry, isNew] = known.try_emplace ({ face, c }, false);
        if (isNew)
        {
            // A private-use character far from any script gets the face's missing-glyph box.
            auto& box = missingBoxes[face];
            if (box.isEmpty())
                box = outlineOf (*typeface, (juce::juce_wchar) 0x10fffd);
            // A character counts as present when its outline string differs from the box's. Faces
            // with the same name and style share both caches.
            entry->second = outlineOf (*typeface, c) != box;
        }
        return entry->second;
    }

    std::vector<Run> split (const juce::Font& font, const juce::String& text)
    {
        // Empty text gives no runs. ASCII text, or text with no fallback installed, gives a single
        // run in font without building the face list.
        if (text.isEmpty())
            return {};
        if (isAscii (text) || EditorLookAndFeel::glyphFallbackFamilies().isEmpty())
            return { { text, font } };

        const auto faces = facesFor (font);
        std::vector<Run> runs;
        size_t current = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // A blank keeps the current face, so it stays in the run before it; a blank at the
            // very start picks its face like any other character. Example: "a あ", where only a
            // fallback has あ, gives "a " in font and "あ" in that fallback.
            const size_t face = isBlank (c) && ! runs.empty() ? current : faceFor (faces, c);
            // A run starts at the first character and at each change of face; runs keep the order
            // of the text.
            if (runs.empty() || face != current)
                runs.push_back ({ {}, faces[face] });
            current = face;
            runs.back().text += juce::String::charToString (c);
        }
        return runs;
    }

    juce::Font inRunFaces (const juce::Font& font)
    {
        // A font that already uses a RunTypeface comes back unchanged, so wrapping twice never
        // nests.
        if (EditorLookAndFeel::glyphFallbackFamilies().isEmpty() || dynamic_cast<RunTypeface*> (font.getTypefacePtr().get()) != nullptr)
            return font;
        // One typeface per face and style, kept for the process's life like the faces it uses,
        // and never destroyed: nothing of it runs at exit, after the framework has shut down.
        static auto& made = *new std::map<juce::String, juce::Typeface::Ptr>();
        // Keyed by family and style only: height, scale and kerning are not part of the typeface
        // and are set on each returned Font.
        auto& typeface = made[font.getTypefaceName() + "/" + font.getTypefaceStyle()];
        if (typeface == nullptr)
            typeface = new RunTypeface (font);
        // The new Font is built on the shared typeface, so the caller's height, horizontal scale
        // and extra kerning are copied onto it.
        juce::Font result (typeface);
        result.setHeight (font.getHeight());
        result.setHorizontalScale (font.getHorizontalScale());
        result.setExtraKerningFactor (font.getExtraKerningFactor());
        return result;
    }

    float width (const juce::Font& font, const juce::String& text)
    {
        // Each run is measured in its own face, so kerning applies only within a run.
        float total = 0.0f;
        for (const auto& run : split (font, text))
            total += run.font.getStringWidthFloat (run.text);
        return total;
    }

    Line layOut (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                 juce::Justification justification, float minimumScale)
    {
        auto runs = split (font, text);
        float natural = 0.0f;
        for (const auto& run : runs)
            natural += run.font.getStringWidthFloat (run.text);

        // A negative area width is treated as 0.
        const float available = juce::jmax (area.getWidth(), 0.0f);
        float scale = 1.0f;
        // Squeezing happens only when the text is wider than the area, and never below
        // minimumScale. Example: natural 200, available 150 and minimumScale 0.8 give 0.8 rather
        // than 0.75; the text is then 160 wide and still gets cut.
        if (natural > available && natural > 0.0f)
            scale = juce::jmax (minimumScale, available / natural);

        Line line;
        float x = 0.0f;
        for (auto& run : runs)
        {
            if (scale < 1.0f)
                run.font.setHorizontalScale (run.font.getHorizontalScale() * scale);
            line.glyphs.addLineOfText (run.font, run.text, x, 0.0f);
            // x advances by the run's squeezed width, so the next run starts where this one ends.
            x += run.font.getStringWidthFloat (run.text);
        }

        // The 0.01 slack stops rounding in the measured widths from cutting text that fits.
        if (x > available + 0.01f)
        {
            // Whole characters up to where "..." still fits, without a blank before it.
            auto dots = font;
            dots.setHorizontalScale (font.getHorizontalScale() * scale);
            // The dots use the text's own face at the same squeeze; room is the width left for the
            // glyphs that are kept.
            const float room = available - dots.getStringWidthFloat ("...");
            int kept = 0;
            // Glyphs are kept from the start up to the first whose right edge passes room.
            while (kept < line.glyphs.getNumGlyphs() && line.glyphs.getGlyph (kept).getRight() <= room)
                ++kept;
            while (kept > 0 && line.glyphs.getGlyph (kept - 1).isWhitespace())
                --kept;
            // The dots start right after the last glyph kept, or at 0 when none is kept; x becomes
            // the cut line's width for justification.
            const float end = kept > 0 ? line.glyphs.getGlyph (kept - 1).getRight() : 0.0f;
            line.glyphs.removeRangeOfGlyphs (kept, -1);
            line.glyphs.addLineOfText (dots, "...", end, 0.0f);
            x = end + dots.getStringWidthFloat ("...");
            line.cut = true;
        }

        // With no horizontal flag the line starts at the area's left edge.
        float left = area.getX();
        if (justification.testFlags (juce::Justification::horizontallyCentred))
            left += (available - x) / 2.0f;
        else if (justification.testFlags (juce::Justification::right))
            left += available - x;

        // The text's own face sets the baseline, so Latin letters sit where they would alone.
        float baseline = area.getCentreY() + (font.getAscent() - font.getDescent()) / 2.0f;
        // A top or bottom flag replaces the centred baseline, still measured with the text's own
        // ascent and descent.
        if (justification.testFlags (juce::Justification::top))
            baseline = area.getY() + font.getAscent();
        else if (justification.testFlags (juce::Justification::bottom))
            baseline = area.getBottom() - font.getDescent();

        // The glyphs were placed from the origin (0, 0); this moves them all to the area in one
        // pass.
        line.glyphs.moveRangeOfGlyphs (0, -1, left, baseline);
        return line;
    }

    bool draw (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification, float minimumScale)
    {
        const auto line = layOut (font, text, area, justification, minimumScale);
        // GlyphArrangement draws with g's current state, hence in the context's colour.
        line.glyphs.draw (g);
        return line.cut;
    }

    void drawWrapped (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification justification, juce::Colour colour)
    {
        juce::AttributedString string;
        // Each run is appended with its own face, so TextLayout wraps the mixed faces as one text.
        for (const auto& run : split (font, text))
            string.append (run.text, run.font, colour);
        // The layout is always top-aligned; vertical placement is done below by moving the area,
        // since the layout's height is known only after createLayout.
        string.setJustification (justification.getOnlyHorizontalFlags() | juce::Justification::top);
        string.setWordWrap (juce::AttributedString::byWord);

        juce::TextLayout layout;
        layout.createLayout (string, area.getWidth(), area.getHeight());
        float top = area.getY();
        // When the text is taller than the area, the offset is held at 0, so the text starts at
        // the top and not above it.
        if (justification.testFlags (juce::Justification::verticallyCentred))
            top += juce::jmax (area.getHeight() - layout.getHeight(), 0.0f) / 2.0f;
        else if (justification.testFlags (juce::Justification::bottom))
            top += juce::jmax (area.getHeight() - layout.getHeight(), 0.0f);
        layout.draw (g, area.withY (top));
    }
}
