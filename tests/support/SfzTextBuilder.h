#pragma once

#include <juce_core/juce_core.h>

/** Builds SFZ instrument text line by line for tests.

        SfzTextBuilder sfz;
        sfz.header ("group").opcode ("lovel", "64")
           .region ("sample=a.wav key=60");
        sfz.writeTo (folder.getChildFile ("piano.sfz"));
*/
class SfzTextBuilder
{
public:
    /** Starts a new line with "<name>". */
    SfzTextBuilder& header (const juce::String& name);

    /** Appends " name=value" to the current line. */
    SfzTextBuilder& opcode (const juce::String& name, const juce::String& value);

    /** A new line "<region> " followed by the opcode text as given. */
    SfzTextBuilder& region (const juce::String& opcodes);

    /** A new line with exactly this text (comments, directives, malformed input). */
    SfzTextBuilder& line (const juce::String& text);

    /** A new line "#include \"path\"". */
    SfzTextBuilder& include (const juce::String& path);

    juce::String text() const;

    /** Writes the text (creating folders) and returns the file. */
    juce::File writeTo (const juce::File& file) const;

private:
    juce::StringArray lines;
};
