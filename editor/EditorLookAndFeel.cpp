/*
 * Paints the editor's controls, menus, sliders and dialogs in the palette that the editor's static
 * colour calls return at each paint. Button painting reads a "style" property and maps it through
 * faceFor to two gradient stops, an outline and a corner radius. It then brightens or fades those
 * colours by enabled, hover and pressed state, and draws the body, a white sheen and the outline.
 * Menu items, labels and the menu size calculation measure and draw text through glyphruns, so a
 * measured width matches what is drawn. The only cached state is the Linux fallback family list,
 * built on the first call. styleDialog sets the properties and colours that these paint methods
 * later read, then installs this look on the dialog.
 */
#include "editor/EditorLookAndFeel.h"

#include "editor/BrindleAudioProcessorEditor.h"
#include "editor/GlyphRuns.h"

using Editor = BrindleAudioProcessorEditor;

// On Windows and macOS the result is always empty. Elsewhere the list keeps the fixed order of the
// literals below, filtered to the families that are installed, and is empty when none of them is.
juce::StringArray EditorLookAndFeel::glyphFallbackFamilies()
{
   #if JUCE_WINDOWS || JUCE_MAC
    return {};
   #else
    // A function-local static, so the lambda runs only on the first call and later calls return a
    // copy. A face installed after that first call is not seen while the program runs.
    static const juce::StringArray chosen = []
    {
        // The framework reads only .ttf and .otf files: collections (.ttc) are not found.
        const auto installed = juce::Font::findAllTypefaceNames();
        juce::StringArray families;
        // Faces with Latin letters too come first: a name mixes both ("Loaded: ..."), and a
        // face without them draws the Latin part as boxes (Droid Sans Fallback has none).
        for (const auto* family : { "IPAPGothic", "NanumGothic", "AR PL SungtiL GB", "Droid Sans Fallback",
                                    "Noto Sans CJK JP", "Noto Sans JP", "Unifont" })
            if (installed.contains (family))
                families.add (family);
        return families;
    }();
    return chosen;
   #endif
}

// The typeface in the returned font chooses a face per character, so one call covers text that is
// already in the field and text that is added later.
void EditorLookAndFeel::drawTextInRuns (juce::TextEditor& field, const juce::Font& ownFont)
{
    // The font's typeface picks a face per character, so the field's text stays in one
    // section: its caret, selection and undo are the framework's own.
    field.applyFontToAllText (glyphruns::inRunFaces (ownFont));
}

// Any value set under "style" passes through as text, including unknown names. faceFor treats an
// unknown name like "secondary" by falling through to the card face.
juce::String EditorLookAndFeel::getButtonStyle (const juce::Component& button)
{
    const auto* style = button.getProperties().getVarPointer ("style");
    return style != nullptr ? style->toString() : juce::String ("secondary");
}

// Pressed takes precedence over hover: a button that is both pressed and hovered gets only the
// pressed amount, and the two amounts are never added.
juce::Colour EditorLookAndFeel::shadeButtonColour (juce::Colour colour, bool highlighted, bool down)
{
    if (down)
        return colour.brighter (Editor::isModernTheme() ? 0.1f : 0.08f);
    if (highlighted)
        return colour.brighter (0.05f);
    return colour;
}

juce::Colour EditorLookAndFeel::fieldOutlineColour()
{
    // Modern's card outline is too faint to show where a field is.
    return Editor::isModernTheme() ? juce::Colour (0xff857f75) : Editor::outlineColour();
}

// A missing "fontSize" gives 0 and falls through to the height rule. For example, height 24 gives
// 10.08, clamped to 13; height 36 gives 15.12; height 50 gives 21, clamped to 17.
float EditorLookAndFeel::buttonFontHeight (const juce::Component& button, int buttonHeight)
{
    const float fontSize = static_cast<float> (button.getProperties().getWithDefault ("fontSize", 0.0));
    if (fontSize > 0.0f)
        return fontSize;
    return juce::jlimit (13.0f, 17.0f, static_cast<float> (buttonHeight) * 0.42f);
}

namespace
{
    // The alpha of the transparency layer in which both slider kinds draw when disabled.
    constexpr float disabledOpacity = 0.45f;

    // The look of one style: the top and bottom gradient stops, the outline colour and the corner
    // radius. drawButtonBackground then changes the colours in place by state.
    struct ButtonFace
    {
        juce::Colour top, bottom, outline;
        float radius;
    };

    // Tabs and segments choose their selected look by exact equality between backgroundColour and
    // a palette colour, so a caller selects one by setting exactly accentColour (tab) or
    // primaryButtonColour (segment). "primary" and "danger" ignore backgroundColour.
    ButtonFace faceFor (const juce::String& style, juce::Colour backgroundColour)
    {
        if (style == "tab")
        {
            if (backgroundColour == Editor::accentColour())
                return { Editor::primaryButtonColour().brighter (0.06f), Editor::primaryButtonColour().darker (0.1f),
                         Editor::highlightOutlineColour(), 8.0f };
            return { Editor::buttonColour().brighter (0.03f), Editor::buttonColour().darker (0.1f), Editor::outlineColour(), 8.0f };
        }
        if (style == "primary")
            return { juce::Colour (0xff3a301e), juce::Colour (0xff241e14), Editor::highlightOutlineColour(), 8.0f };
        if (style == "danger")
            return { juce::Colour (0xff36201e), juce::Colour (0xff221614), Editor::dangerColour().withAlpha ((juce::uint8) 0x4c), 7.0f };
        if (style == "segment-left" || style == "segment-right")
        {
            if (backgroundColour == Editor::primaryButtonColour())
                return { Editor::primaryButtonColour().brighter (0.04f), juce::Colour (0xff302414), Editor::highlightOutlineColour(), 7.0f };
            return { Editor::buttonColour(), Editor::buttonColour().darker (0.1f), Editor::outlineColour(), 7.0f };
        }
        return { Editor::cardColour().brighter (0.03f), Editor::cardColour().darker (0.06f), Editor::outlineColour(), 7.0f };
    }

    // Both ends share one x, so the colour varies only from y0 to y1. The final false makes the
    // gradient linear, not radial.
    juce::ColourGradient verticalGradient (juce::Colour top, juce::Colour bottom, float x, float y0, float y1)
    {
        return { top, x, y0, bottom, x, y1, false };
    }

    // White at the given alpha fades to transparent down the height of area. It is laid over the
    // body so the top edge reads as lit.
    void fillSheen (juce::Graphics& g, juce::Rectangle<float> area, juce::uint8 alpha, float radius)
    {
        g.setGradientFill (verticalGradient (juce::Colours::white.withAlpha (alpha), juce::Colours::transparentBlack,
                                             area.getCentreX(), area.getY(), area.getBottom()));
        g.fillRoundedRectangle (area, radius);
    }
}

void EditorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool highlighted, bool down)
{
    // Width and height shrink by one and the frame starts at 0.5, so a 1px stroke falls on pixel
    // centres. For a 100x30 button the frame is (0.5, 0.5, 99, 29). The jmax keeps a zero-sized
    // button from giving a negative size.
    const float w = juce::jmax (static_cast<float> (button.getWidth()) - 1.0f, 0.0f);
    const float h = juce::jmax (static_cast<float> (button.getHeight()) - 1.0f, 0.0f);
    const juce::Rectangle<float> frame (0.5f, 0.5f, w, h);

    const auto style = getButtonStyle (button);
    const bool isTab = style == "tab";
    auto face = faceFor (style, backgroundColour);

    // Enabled buttons are shaded by hover and press. A disabled tab fades only its fill and keeps
    // a full outline. Any other disabled button also fades its outline much further.
    if (button.isEnabled())
    {
        face.top = shadeButtonColour (face.top, highlighted, down);
        face.bottom = shadeButtonColour (face.bottom, highlighted, down);
    }
    else if (isTab)
    {
        face.top = face.top.withAlpha ((juce::uint8) 0x66);
        face.bottom = face.bottom.withAlpha ((juce::uint8) 0x66);
    }
    else
    {
        face.top = face.top.withAlpha ((juce::uint8) 0x59);
        face.bottom = face.bottom.withAlpha ((juce::uint8) 0x59);
        face.outline = face.outline.withAlpha ((juce::uint8) 0x26);
    }

    const auto gradient = verticalGradient (face.top, face.bottom, w / 2.0f + 0.5f, 0.5f, h + 0.5f);

    // Tabs always round all four corners at 8, and their sheen can reach 35% of the height instead
    // of 32%.
    if (isTab)
    {
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (frame, 8.0f);
        // The sheen height is the smaller of the inset height and 35% of h. With h = 29 that is
        // min(26.6, 10.15) = 10.15.
        fillSheen (g, { 1.7f, 1.7f, juce::jmax (w - 2.4f, 0.0f), juce::jmin (juce::jmax (h - 2.4f, 0.0f), 0.35f * h) }, 9, 6.0f);
        g.setColour (face.outline);
        g.drawRoundedRectangle (frame, 8.0f, 1.0f);
        return;
    }

    // "segment-right" gets square left corners and "segment-left" gets square right corners. Every
    // other style rounds all four, which is why both tests use "!=".
    const bool left = style != "segment-right";
    const bool right = style != "segment-left";
    juce::Path path;
    path.addRoundedRectangle (frame.getX(), frame.getY(), frame.getWidth(), frame.getHeight(),
                              face.radius, face.radius, left, right, left, right);
    g.setGradientFill (gradient);
    g.fillPath (path);
    // The sheen's radius is two less than the face's and never below 2, so a radius of 7 gives 5.
    fillSheen (g, { 1.7f, 1.7f, juce::jmax (w - 2.4f, 0.0f), juce::jmin (juce::jmax (h - 2.4f, 0.0f), 0.32f * h) },
               8, juce::jmax (face.radius - 2.0f, 2.0f));
    g.setColour (face.outline);
    // The path is stroked with mitered joins and butt caps, so the square corners of segments stay
    // sharp.
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font EditorLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return Editor::bodyFont (buttonFontHeight (button, buttonHeight), true);
}

// The hover and pressed flags are ignored, and the colour depends only on style, face colour and
// enabled state. An unselected tab uses secondary text, "primary" uses a brightened accent, and a
// selected segment uses white. Everything else keeps textColourOffId.
void EditorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto style = getButtonStyle (button);
    auto colour = button.findColour (juce::TextButton::textColourOffId);
    const auto face = button.findColour (juce::TextButton::buttonColourId);

    if (style == "tab" && face != Editor::accentColour())
        colour = Editor::secondaryTextColour();
    else if (style == "primary")
        colour = Editor::accentColour().brighter (0.08f);
    else if ((style == "segment-left" || style == "segment-right") && face == Editor::primaryButtonColour())
        colour = juce::Colours::white;

    // This replaces the colour's alpha instead of multiplying it, so a disabled label always ends
    // at the same opacity.
    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x73);

    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // A tab centres its text in one pixel less height, which raises it by half a pixel. Text is
    // kept 12px from each side and drawn on one line.
    const int height = juce::jmax (style == "tab" ? button.getHeight() - 1 : button.getHeight(), 0);
    g.drawFittedText (button.getButtonText(), 12, 0, juce::jmax (button.getWidth() - 24, 0), height,
                      juce::Justification::centred, 1, 0.0f);
}

juce::Font EditorLookAndFeel::getPopupMenuFont() { return Editor::bodyFont (14.0f, false); }

// The base preparation runs first, so the hook sees a window that is already set up. An empty hook
// is skipped.
void EditorLookAndFeel::preparePopupMenuWindow (juce::Component& menuWindow)
{
    LookAndFeel_V4::preparePopupMenuWindow (menuWindow);
    if (onMenuWindowMade)
        onMenuWindowMade (menuWindow);
}

namespace
{
    // The menu's own font, lowered to fit a given item height as the framework does.
    juce::Font menuFontFor (juce::Font font, float itemHeight)
    {
        // Matches the framework's rule that text is at most the item height divided by 1.3. Item
        // height 13 lowers a 14px font to 10, item height 24 allows 18.46 so 14 stays, and 0
        // (unknown) leaves the font as it is.
        const float tallest = itemHeight / 1.3f;
        if (itemHeight > 0.0f && font.getHeight() > tallest)
            font.setHeight (tallest);
        return font;
    }

    juce::Colour menuColour() { return Editor::darkCardColour(); }
}

// The 1px frame lies on the window's outer edge, drawn after the fill.
void EditorLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (menuColour());
    g.setColour (fieldOutlineColour());
    g.drawRect (0, 0, width, height);
}

// Up arrow: tip at 0.3 of the height, base at 0.6; a down arrow swaps them. With height 20 the
// half-width is 6, the tip is at y 6 and the base at y 12.
void EditorLookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    g.setColour (menuColour());
    g.fillRect (1, 1, width - 2, height - 2);
    const float cx = static_cast<float> (width) / 2.0f, w = static_cast<float> (height) * 0.3f;
    const float tip = static_cast<float> (height) * (isScrollUpArrow ? 0.3f : 0.6f);
    const float base = static_cast<float> (height) * (isScrollUpArrow ? 0.6f : 0.3f);
    juce::Path arrow;
    arrow.addTriangle (cx - w, base, cx + w, base, cx, tip);
    g.setColour (Editor::accentColour());
    g.fillPath (arrow);
}

void EditorLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                           const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour)
{
    // A separator is a 1px line through the vertical middle, inset 6px at each end, and draws
    // nothing else.
    if (isSeparator)
    {
        g.setColour (Editor::secondaryTextColour().withAlpha ((juce::uint8) 0x40));
        g.fillRect (area.getX() + 6, area.getCentreY(), juce::jmax (area.getWidth() - 12, 0), 1);
        return;
    }

    auto r = area.reduced (2, 1);
    auto colour = textColour != nullptr ? *textColour : Editor::textColour();
    // Highlighting applies only to active items. An inactive item is then set to faded secondary
    // text whatever textColour was passed.
    if (isHighlighted && isActive)
    {
        g.setColour (menuColour().overlaidWith (Editor::accentColour().withAlpha ((juce::uint8) 0x38)));
        g.fillRoundedRectangle (r.toFloat(), 4.0f);
        colour = Editor::textColour();
    }
    if (! isActive)
        colour = Editor::secondaryTextColour().withAlpha ((juce::uint8) 0x80);

    const auto font = menuFontFor (getPopupMenuFont(), static_cast<float> (area.getHeight()));
    // A mark column 1.3 font heights wide is always reserved on the left, even with no icon or
    // tick, so item text lines up. A 14px font gives 18px. An icon takes precedence over a tick.
    const auto mark = r.removeFromLeft (juce::roundToInt (font.getHeight() * 1.3f)).toFloat();
    if (icon != nullptr)
    {
        icon->drawWithin (g, mark.reduced (mark.getWidth() * 0.2f), juce::RectanglePlacement::centred, 1.0f);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.setColour (Editor::accentColour());
        g.fillPath (tick, tick.getTransformToScaleToFit (mark.reduced (mark.getWidth() / 4.0f, mark.getHeight() / 4.0f), true));
    }
    if (hasSubMenu)
    {
        // The submenu chevron takes one font height from the right, and 4px more are then kept
        // free before any text.
        const auto arrow = r.removeFromRight (juce::roundToInt (font.getHeight())).toFloat().reduced (2.0f, 0.0f);
        juce::Path path;
        path.startNewSubPath (arrow.getX() + 2.0f, arrow.getCentreY() - 4.0f);
        path.lineTo (arrow.getRight() - 2.0f, arrow.getCentreY());
        path.lineTo (arrow.getX() + 2.0f, arrow.getCentreY() + 4.0f);
        g.setColour (Editor::accentColour());
        g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    r.removeFromRight (4);

    g.setColour (colour);
    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut text is drawn right-aligned at three quarters of the item font's height, in
        // the same area as the item text.
        auto small = font;
        small.setHeight (font.getHeight() * 0.75f);
        g.setFont (small);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
        g.setColour (colour);
    }
    glyphruns::draw (g, font, text, r.toFloat(), juce::Justification::centredLeft);
}

void EditorLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                   int& idealWidth, int& idealHeight)
{
    // A separator is 50 wide and half the standard height, or 10 when the standard height is not
    // positive.
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }
    // Uses the same menuFontFor as drawPopupMenuItem, so the measured text matches the drawn text.
    const auto font = menuFontFor (getPopupMenuFont(), static_cast<float> (standardMenuItemHeight));
    // For example, with text 100 wide, a 14px font and standard height 0: height is round(18.2) =
    // 18, and width is round(100 + 18.2) + 18 = 136.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (font.getHeight() * 1.3f);
    // The tick column, the text in its runs and a margin.
    idealWidth = juce::roundToInt (glyphruns::width (font, text) + font.getHeight() * 1.3f) + idealHeight;
}

void EditorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                      int buttonX, int, int buttonW, int, juce::ComboBox& box)
{
    // Uses the same half-pixel frame as buttons so the 1px outline stays crisp. The fill brightens
    // a little more while the box is pressed.
    const juce::Rectangle<float> frame (0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f);
    const auto panel = Editor::panelColour();
    const float cx = (static_cast<float> (width) - 1.0f) / 2.0f + 0.5f;
    g.setGradientFill (verticalGradient (panel.brighter (isButtonDown ? 0.06f : 0.02f), panel.darker (0.04f),
                                         cx, 0.5f, static_cast<float> (height) - 0.5f));
    g.fillRoundedRectangle (frame, 7.0f);
    g.setColour (fieldOutlineColour());
    g.drawRoundedRectangle (frame, 7.0f, 1.0f);

    // Points down from the middle of the box at any height, and never shrinks to a dash.
    const float aw = juce::jmax (static_cast<float> (buttonW) - 22.0f, 8.0f);
    const float tipX = static_cast<float> (buttonX) + static_cast<float> (buttonW) / 2.0f;
    const float cy = static_cast<float> (height) / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (tipX - aw / 2.0f, cy - 0.3f * aw);
    chevron.lineTo (tipX, cy + 0.3f * aw);
    chevron.lineTo (tipX + aw / 2.0f, cy - 0.3f * aw);
    // A disabled box dims its chevron like its text.
    g.setColour (box.isEnabled() ? Editor::accentColour() : Editor::secondaryTextColour().withAlpha ((juce::uint8) 0x66));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font EditorLookAndFeel::getComboBoxFont (juce::ComboBox&) { return Editor::bodyFont (16.0f, true); }

void EditorLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Only an exact component ID match takes the wordmark path. Every other label goes to
    // drawLabelText instead of the base drawLabel.
    if (label.getComponentID() != "product-wordmark")
    {
        drawLabelText (g, label);
        return;
    }

    // Two runs spell the product's name; the label's own text and colours are not used.
    const auto font = label.getFont();
    juce::AttributedString name;
    name.append ("Tav", font, juce::Colour (0xffe4e0d9));
    name.append ("rin", font, juce::Colour (0xffc9a04e));

    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    juce::TextLayout layout;
    // The very large height means the layout never cuts lines vertically. The block is then
    // centred: an area 40 high with a layout 24 high starts 8 down.
    layout.createLayout (name, area.getWidth(), 1.0e7f);
    layout.draw (g, { area.getX(), area.getY() + (area.getHeight() - layout.getHeight()) / 2.0f,
                      area.getWidth(), area.getHeight() });
}

juce::Font EditorLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();
    // A label whose font has zero height gets the 15.5 body font.
    return font.getHeight() > 0.0f ? font : Editor::bodyFont (15.5f, false);
}

void EditorLookAndFeel::drawLabelText (juce::Graphics& g, juce::Label& label)
{
    // The background is filled even while the label is being edited, but the text is skipped then
    // because the label's own text editor draws it.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        const auto colour = label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f);
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
        const auto text = label.getText();
        // Text wraps only when two lines fit and one line would be too wide. A 15px font needs an
        // area at least 30 high; otherwise the single line is squeezed to no less than the larger
        // of the label's minimum scale and minimumTextScale.
        const bool roomForLines = area.getHeight() >= 2.0f * font.getHeight();
        g.setColour (colour);
        if (roomForLines && glyphruns::width (font, text) > area.getWidth())
            glyphruns::drawWrapped (g, font, text, area, label.getJustificationType(), colour);
        else
            glyphruns::draw (g, font, text, area, label.getJustificationType(),
                             juce::jmax (label.getMinimumHorizontalScale(), minimumTextScale));
    }
    // The outline is dimmed to half opacity when disabled, like the text.
    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f));
    g.drawRect (label.getLocalBounds());
}

void EditorLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float minSliderPos, float maxSliderPos,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only horizontal linear sliders are drawn here; every other style goes to the base class.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // A disabled slider is drawn faded with a grey mark, so its state reads at a glance.
    const bool enabled = slider.isEnabled();
    // Begun here and ended at the bottom, so everything drawn between is faded as one layer
    // instead of shape by shape.
    if (! enabled)
        g.beginTransparencyLayer (disabledOpacity);
    const auto mark = enabled ? Editor::accentColour() : Editor::secondaryTextColour();

    const float left = static_cast<float> (x) + 18.0f;
    const float length = static_cast<float> (width) - 36.0f;
    const float cy = static_cast<float> (y) + static_cast<float> (height) / 2.0f + 1.0f;
    // The thumb position comes from the slider's value, not from sliderPos, so it always lies on
    // this track, which is inset 18px at each end.
    const float tx = left + length * static_cast<float> (slider.valueToProportionOfLength (slider.getValue()));

    const auto text = Editor::textColour();
    // 33 ticks, with every eighth one major, give five major ticks. With width 236 the track is
    // 200 long, ticks are 6.25 apart and majors are 50 apart.
    for (int i = 0; i <= 32; ++i)
    {
        const bool major = i % 8 == 0;
        g.setColour (text.withAlpha ((juce::uint8) (major ? 76 : 26)));
        g.fillRect (juce::roundToInt (left + static_cast<float> (i) * length / 32.0f), y + 7, 1, major ? 14 : 6);
    }

    // The groove reaches one pixel past the track at each end, and its shadow is the same shape
    // moved down by one pixel.
    const float tl = left - 1.0f;
    const float tw = juce::jmax (length + 2.0f, 0.0f);
    const float top = cy - 1.5f;
    const auto shadow = juce::Colours::black;
    g.setColour (shadow.withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (tl, top + 1.0f, tw, 10.0f, 4.5f);
    g.setGradientFill (verticalGradient (juce::Colour (0xff0c0c10), juce::Colour (0xff08080a), tl + tw / 2.0f, top, top + 10.0f));
    g.fillRoundedRectangle (tl, top, tw, 10.0f, 4.0f);
    g.setColour (shadow.withAlpha ((juce::uint8) 0x73));
    g.drawRoundedRectangle (tl, top, tw, 10.0f, 4.0f, 0.8f);

    g.setColour (mark.withAlpha ((juce::uint8) 0x1f));
    // A faint line in the mark colour runs from the left end of the track to the thumb.
    g.drawLine (left, cy + 3.5f, tx, cy + 3.5f, 1.4f);

    // The thumb is 28x30, centred on tx, and spans from 11 above cy to 19 below it.
    const float tx0 = tx - 14.0f;
    const float ty = cy - 11.0f;
    g.setGradientFill (verticalGradient (juce::Colour (0xff5f5f66), juce::Colour (0xff34343a), tx, ty, ty + 30.0f));
    g.fillRoundedRectangle (tx0, ty, 28.0f, 30.0f, 7.0f);
    g.setGradientFill (verticalGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0f), juce::Colours::transparentBlack,
                                         tx0 + 14.0f, ty + 1.2f, ty + 10.2f));
    g.fillRoundedRectangle (tx0 + 1.2f, ty + 1.2f, 25.6f, 9.0f, 5.5f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
    g.drawRoundedRectangle (tx0 + 0.8f, ty + 0.8f, 26.4f, 28.4f, 6.5f, 0.7f);
    g.setColour (shadow.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (tx0, ty, 28.0f, 30.0f, 7.0f, 0.8f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2e));
    for (const float offset : { -4.0f, 0.0f, 4.0f })
        g.fillRect (static_cast<float> (juce::roundToInt (tx + offset)), ty + 7.0f, 1.0f, 16.0f);

    g.setColour (mark);
    g.fillRoundedRectangle (tx - 1.5f, ty + 6.0f, 3.0f, 18.0f, 1.5f);

    if (! enabled)
        g.endTransparencyLayer();
}

void EditorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    // Example: a 100x80 area becomes 80x60, so radius 30, line width min(6, 12) = 6, and arc
    // radius 27. Insetting the arc by half the line keeps the stroke inside the bounds.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const float toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float lineW = juce::jmin (6.0f, radius * 0.4f);
    const float arcRadius = radius - lineW * 0.5f;
    const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Every arc starts at rotaryStartAngle, so the groove and the value arc share their start.
    const auto arc = [&] (float to)
    {
        juce::Path path;
        path.addCentredArc (bounds.getCentreX(), bounds.getCentreY(), arcRadius, arcRadius, 0.0f, rotaryStartAngle, to, true);
        return path;
    };

    // The whole range as a visible groove, the value in the accent; grey and faded when disabled.
    if (! enabled)
        g.beginTransparencyLayer (disabledOpacity);
    const auto mark = enabled ? Editor::accentColour() : Editor::secondaryTextColour();
    g.setColour (Editor::textColour().withAlpha ((juce::uint8) 0x26));
    g.strokePath (arc (rotaryEndAngle), stroke);
    g.setColour (mark);
    g.strokePath (arc (toAngle), stroke);

    // The framework's rotary angles are measured clockwise from twelve o'clock, so a quarter turn
    // is taken away before cos and sin. The dot is twice the line width across.
    const juce::Point<float> thumb (bounds.getCentreX() + arcRadius * std::cos (toAngle - juce::MathConstants<float>::halfPi),
                                    bounds.getCentreY() + arcRadius * std::sin (toAngle - juce::MathConstants<float>::halfPi));
    g.fillEllipse (juce::Rectangle<float> (lineW * 2.0f, lineW * 2.0f).withCentre (thumb));
    if (! enabled)
        g.endTransparencyLayer();
}

namespace
{
    /** A slider's value box. The wheel over it moves the slider, as over the slider itself,
        but not while a value is being typed into it: the typed text stays as it is. */
    class ValueBox final : public juce::Label
    {
    public:
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
        {
            // A wheel event that is not forwarded is dropped; the base Label handler is never
            // called.
            if (isBeingEdited())
                return;
            // The event is converted to the slider's coordinates. A parent that is not a Slider,
            // or one that is disabled, gets nothing.
            if (auto* slider = dynamic_cast<juce::Slider*> (getParentComponent()); slider != nullptr && slider->isEnabled())
                slider->mouseWheelMove (e.getEventRelativeTo (slider), wheel);
        }

        // The slider speaks for its value.
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            return createIgnoredAccessibilityHandler (*this);
        }
    };
}

juce::Label* EditorLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The framework's own box ignores the wheel; this one takes over its settings.
    const std::unique_ptr<juce::Label> made (LookAndFeel_V4::createSliderTextBox (slider));
    auto box = std::make_unique<ValueBox>();
    box->setJustificationType (made->getJustificationType());
    box->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    const int colourIds[] = { juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId,
                              juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId,
                              juce::TextEditor::outlineColourId, juce::TextEditor::highlightColourId };
    // Only colours set explicitly on that box are copied. The others still resolve through this
    // look and its palette.
    for (const auto id : colourIds)
        if (made->isColourSpecified (id))
            box->setColour (id, made->findColour (id));
    // Ownership passes to the caller through the raw pointer.
    return box.release();
}

void EditorLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& field)
{
    // A disabled field keeps the base class's outline.
    if (! field.isEnabled())
    {
        LookAndFeel_V4::drawTextEditorOutline (g, width, height, field);
        return;
    }
    // A field in a dialog is drawn like the editor's own: a whole frame, not an underline.
    if (field.hasKeyboardFocus (true) && ! field.isReadOnly())
    {
        g.setColour (field.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, width, height, 2);
        return;
    }
    g.setColour (fieldOutlineColour());
    g.drawRect (0, 0, width, height);
}

void EditorLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    // Only the thumb is drawn, and the track is left empty.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, height);
    // Quiet at rest, the accent while it is handled.
    g.setColour (isMouseOver || isMouseDown ? Editor::accentColour().withAlpha ((juce::uint8) 0xb3)
                                            : Editor::secondaryTextColour().withAlpha ((juce::uint8) 0x73));
    // The corner radius is half the bar's thickness minus 2, capped at 4: a 10px-wide bar gives 3,
    // and a 14px-wide bar gives 4.
    g.fillRoundedRectangle (thumb.reduced (2).toFloat(), juce::jmin (static_cast<float> (juce::jmin (width, height)) / 2.0f - 2.0f, 4.0f));
}

void EditorLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                      juce::TextLayout& textLayout)
{
    // A window of its own, so square: rounded corners would show the desktop's black.
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (alert.getLocalBounds());
    // The text layout fills the text area it is given, on top of the square background and
    // outline.
    textLayout.draw (g, textArea.toFloat());
}

juce::Font EditorLookAndFeel::getAlertWindowTitleFont() { return Editor::bodyFont (17.0f, true); }
juce::Font EditorLookAndFeel::getAlertWindowMessageFont() { return Editor::bodyFont (14.5f, false); }
juce::Font EditorLookAndFeel::getAlertWindowFont() { return Editor::bodyFont (14.0f, false); }

void EditorLookAndFeel::styleDialog (juce::AlertWindow& dialog)
{
    dialog.setColour (juce::AlertWindow::backgroundColourId, Editor::darkCardColour());
    dialog.setColour (juce::AlertWindow::textColourId, Editor::textColour());
    dialog.setColour (juce::AlertWindow::outlineColourId, fieldOutlineColour());
    bool first = true;
    // Only direct children are visited. Every TextEditor and TextButton among them is restyled,
    // and other children are left as they are.
    for (auto* child : dialog.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
        {
            Editor::styleTextField (*field, 16.0f);
        }
        else if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            // The first button is the dialog's answer; the rest are secondary.
            Editor::styleSecondaryButton (*button);
            // std::exchange returns the old value and clears the flag, so only the first
            // TextButton in child order gets "primary".
            if (std::exchange (first, false))
                button->getProperties().set ("style", "primary");
        }
    }
    // The dialog now paints through this object, so this object has to stay alive for as long as
    // the dialog uses it.
    dialog.setLookAndFeel (this);
}
