#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

/** Writes XML text byte for byte as the framework's XmlElement::toString() does with its
    default format: the UTF-8 declaration and a blank line, two spaces of indentation per
    level, a tag's attributes wrapped onto a new line once those on its line pass 60 bytes,
    "\r\n" line ends, and every character outside a small ASCII set written as a character
    reference. It writes straight into one buffer, so a large settings file costs no
    element tree and no copies of its text.
*/
class XmlTextWriter
{
public:
    XmlTextWriter();

    void startElement (const juce::String& tag);
    void attribute (const juce::String& name, const juce::String& value);
    void endElement();

    /** The text, once every element is ended. */
    const std::string& finish();

    /** Writes tree and its children as its createXml() would give them; false when it
        holds a value that is not text (binary data, an object), which the framework writes
        in its own way. */
    bool write (const juce::ValueTree& tree);

private:
    struct Open
    {
        size_t indentation = 0, attributeIndentation = 0;
        int lineBytes = 0;
        bool hasChildren = false;
        juce::String tag;
    };

    std::string text;
    std::vector<Open> open;
    bool finished = false;

    void escape (const juce::String& value);
};
