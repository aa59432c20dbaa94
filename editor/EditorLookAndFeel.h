#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Draws the editor's buttons, combo boxes, sliders, scrollbars, labels, menus, dialogs and
    the wordmark in the current theme's palette. Every colour is read from the palette at
    paint time, so a theme change shows at the next repaint. It holds no data but the hook
    through which the editor learns of its menus.

    Component properties it reads: "style" on buttons ("primary", "secondary", "danger",
    "tab", "segment-left", "segment-right"; missing or unknown = "secondary"), "fontSize"
    on buttons (missing or not positive = sized from the button height), and the
    component ID "product-wordmark" on the wordmark label.

    The editor owns one (BrindleAudioProcessorEditor::EditorLookAndFeel) and clears it
    from itself before it is destroyed. Message thread only.
*/
class EditorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EditorLookAndFeel() = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    /** Called with each menu window made with this look, before it shows (the editor
        watches its menus through it); may be empty. */
    std::function<void (juce::Component& menuWindow)> onMenuWindowMade;

    juce::Font getPopupMenuFont() override;
    void preparePopupMenuWindow (juce::Component& menuWindow) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    /** Labels other than the wordmark draw their text in runs of the faces that have its
        glyphs, squeezed to no less than minimumTextScale and then ending in "...". */
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The box that shows a slider's value: the framework's, but the wheel over it moves the
        slider unless a value is being typed into it. */
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    /** Where the system draws no missing glyphs from other faces (Linux), the installed faces
        with Chinese, Japanese or Korean glyphs, in order of preference; empty when there is
        none, and on Windows and macOS, whose text drawing has its own fallback. */
    static juce::StringArray glyphFallbackFamilies();

    /** Makes field draw its text, and whatever is typed, pasted or undone into it, in
        ownFont's weight and size, each character in the first face that has its glyph
        (GlyphRuns.h): Latin letters in ownFont's face. */
    static void drawTextInRuns (juce::TextEditor& field, const juce::Font& ownFont);

    /** The outline of text fields and combo boxes: at least 4.5:1 on the panel in Modern,
        the palette's outline in Classic. */
    static juce::Colour fieldOutlineColour();

    /** The button's "style" property; "secondary" when missing. */
    static juce::String getButtonStyle (const juce::Component&);

    /** Brighter while pressed (0.1 Modern, 0.08 Classic) or under the mouse (0.05). */
    static juce::Colour shadeButtonColour (juce::Colour, bool highlighted, bool down);

    /** The button font height: "fontSize" when positive, else 0.42 x height within 13..17. */
    static float buttonFontHeight (const juce::Component& button, int buttonHeight);

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    /** Gives a dialog made outside the editor's window this look and the theme's colours. */
    void styleDialog (juce::AlertWindow&);

    /** Text is squeezed to no less than this share of its width; longer text is cut. */
    static constexpr float minimumTextScale = 0.8f;

private:
    void drawLabelText (juce::Graphics&, juce::Label&);
};
