/*
 * Converts the Main page's parameter values to display text and parses typed text back into
 * values, plus the preset-list header, empty-list hint and filter-type hint strings. Every parser
 * goes through leadingNumber, and each format/parse pair uses the same scale, so a shown text read
 * back gives about the same value.
 */
#include "editor/EditorText.h"

#include <cmath>

namespace editortext
{
    double leadingNumber (const juce::String& text)
    {
        // The framework's parser reads "nan" and "inf" as such and overflows to infinity;
        // none of them is a usable number here.
        const double value = text.getDoubleValue();
        return std::isfinite (value) ? value : 0.0;
    }

    juce::String formatFrequency (double hz)
    {
        // Below 1000 the value is rounded to whole hertz; from 1000 up it is divided by 1000 with
        // two decimals, so 1500 shows "1.50 kHz".
        if (hz < 1000.0)
            return juce::String (juce::roundToInt (hz)) + " Hz";
        return juce::String (hz / 1000.0, 2) + " kHz";
    }

    double parseFrequency (const juce::String& text)
    {
        const double number = leadingNumber (text);
        // The 'k' may be anywhere in the text: "2k", "2 kHz" and "2K" all read as 2000.
        return text.containsIgnoreCase ("k") ? number * 1000.0 : number;
    }

    juce::String formatResonance (double q)
    {
        // Maps q to a percentage by log base 20 of 2q, for example q = 2.236: log(4.47) / log(20)
        // = 0.5, shown "50%".
        return juce::String (juce::roundToInt (std::log (2.0 * q) / std::log (20.0) * 100.0)) + "%";
    }

    double parseResonance (const juce::String& text)
    {
        // Inverse of formatResonance: "50" gives 0.5 * 20^0.5 = 2.236; "0" gives 0.5 and "100"
        // gives 10.
        return 0.5 * std::pow (20.0, leadingNumber (text) / 100.0);
    }

    juce::String formatOctaves (double octaves)
    {
        // Values within 0.005 of zero show as "Off" rather than a signed zero; a negative value
        // carries its own minus sign from the number.
        if (std::abs (octaves) < 0.005)
            return "Off";
        return (octaves > 0.0 ? "+" : "") + juce::String (octaves, 1) + " oct";
    }

    double parseOctaves (const juce::String& text)
    {
        return leadingNumber (text);
    }

    juce::String formatTimeOrPercent (bool percent, double value)
    {
        if (percent)
            return juce::String (juce::roundToInt (value * 100.0)) + "%";
        if (value < 1.0)
            return juce::String (juce::roundToInt (value * 1000.0)) + " ms";
        return juce::String (value, 2) + " s";
    }

    double parseTime (const juce::String& text, double shownSeconds)
    {
        const double number = leadingNumber (text);
        // "ms" must be tested before "s", because every "ms" text also contains an "s".
        if (text.containsIgnoreCase ("ms"))
            return number / 1000.0;
        if (text.containsIgnoreCase ("s"))
            return number;
        // A bare number follows the unit the box shows: "50" with shownSeconds 0.493 gives 0.05 s,
        // while "1.5" with shownSeconds 2.0 gives 1.5 s.
        return shownSeconds < 1.0 ? number / 1000.0 : number;
    }

    double parsePercent (const juce::String& text)
    {
        return leadingNumber (text) / 100.0;
    }

    juce::String presetChoiceText (int bank, int program, const juce::String& displayName)
    {
        return "[" + juce::String (bank) + ":" + juce::String (program) + "] " + displayName;
    }

    juce::String mainListHeader (bool favouritesMode, bool hasBanks, int rowCount)
    {
        if (favouritesMode)
            return "Favourites  (" + juce::String (rowCount) + ")";
        if (! hasBanks)
            return "Bank Presets";
        return "Bank Presets  (" + juce::String (rowCount) + ")";
    }

    // The checks run in a fixed order: favourites mode wins over loading, loading over a missing
    // instrument. A search over a bank with no presets still shows the bank message, not the
    // search one.
    juce::String mainListEmptyHint (bool favouritesMode, bool searching, bool loading, bool hasInstrument, bool bankHasPresets)
    {
        if (favouritesMode)
            return searching ? "No favourites match this search." : "No favourites yet.";
        if (loading)
            return "Loading presets...";
        if (! hasInstrument)
            return "No instrument loaded.";
        return searching && bankHasPresets ? "No presets match this search." : "No presets available for the selected bank.";
    }

    juce::String filterTypeHint (int filterType)
    {
        static const char* const hints[] = {
            "Lower the cutoff for a darker sound.",
            "Raise the cutoff to remove low frequencies.",
            "Focus the sound around one frequency.",
            "Remove a band around one frequency.",
            "Filter bypassed. Choose a type to shape the sound.",
        };
        // An out-of-range type is limited to the nearest end: -1 gives the first hint, 7 the
        // bypass hint.
        return hints[juce::jlimit (0, 4, filterType)];
    }
}
