#include "editor/EditorText.h"

#include <gtest/gtest.h>

// Typed text that the framework parses to NaN or infinity must not reach a parameter:
// it reads as text without a number.
TEST (EditorText, NonFiniteNumbersReadAsTextWithoutANumber)
{
    struct Case { const char* text; double number; };
    const Case cases[] = {
        { "nan", 0.0 }, { "NaN", 0.0 }, { "-nan", 0.0 }, { "inf", 0.0 }, { "-inf", 0.0 },
        { "Infinity", 0.0 }, { "1e999", 0.0 }, { "-1e999 ms", 0.0 }, { "abc", 0.0 }, { "", 0.0 },
        { "  12.5 kHz", 12.5 }, { "-3", -3.0 }, { "250ms", 250.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editortext::leadingNumber (c.text), c.number) << c.text;

    EXPECT_EQ (editortext::parseResonance ("nan"), 0.5);
    EXPECT_EQ (editortext::parseFrequency ("inf k"), 0.0);
}

// A bare number is read in the unit the box shows; a unit typed with it wins.
TEST (EditorText, TimeWithoutAUnitIsInTheUnitShown)
{
    struct Case { const char* text; double shownSeconds; double seconds; };
    const Case cases[] = {
        { "50", 0.493, 0.05 },  { "50", 1.5, 50.0 },   { "0.5", 0.0, 0.0005 }, { "2", 1.0, 2.0 },
        { "250 ms", 2.0, 0.25 }, { "250MS", 0.1, 0.25 }, { "1.5 s", 0.1, 1.5 }, { "1.5 sec", 0.1, 1.5 },
        { "nan", 0.2, 0.0 },    { "-1e999 ms", 0.2, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (editortext::parseTime (c.text, c.shownSeconds), c.seconds) << c.text << " over " << c.shownSeconds;
}
