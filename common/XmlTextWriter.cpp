/*
 * Builds XML text in one string while keeping a stack of open elements. A start tag is left
 * unclosed until its first child or its end decides between '>' and "/>". Each open element tracks
 * its indentation and the attribute bytes on its current line, which drive wrapping; finish ends
 * what remains.
 */
#include "common/XmlTextWriter.h"

namespace
{
    // The characters the framework writes as they are; every other one becomes "&#N;" (or
    // one of the four named references).
    bool isWrittenAsIs (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c < 128 && std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\").find (static_cast<char> (c)) != std::string_view::npos);
    }

    const char* const newLine = "\r\n";
    constexpr int wrapAfterBytes = 60;
}

XmlTextWriter::XmlTextWriter()
{
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    text += newLine;
    text += newLine;
}

void XmlTextWriter::escape (const juce::String& value)
{
    for (auto p = value.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isWrittenAsIs (c))
        {
            text += static_cast<char> (c);
            continue;
        }

        switch (c)
        {
            case '&': text += "&amp;"; break;
            case '"': text += "&quot;"; break;
            case '>': text += "&gt;"; break;
            case '<': text += "&lt;"; break;
            // Any other character, whether an ASCII control or beyond ASCII, becomes its code
            // point in decimal: 'é' gives "&#233;".
            default:
                text += "&#";
                text += std::to_string (static_cast<int> (c));
                text += ';';
                break;
        }
    }
}

void XmlTextWriter::startElement (const juce::String& tag)
{
    Open element;
    element.tag = tag;
    if (! open.empty())
    {
        auto& parent = open.back();
        // The parent's start tag is still open, so its first child closes it with '>'.
        if (! parent.hasChildren)
            text += '>';
        parent.hasChildren = true;
        text += newLine;
        element.indentation = parent.indentation + 2;
    }

    text.append (element.indentation, ' ');
    text += '<';
    text += tag.toRawUTF8();
    // This is the column for a wrapped attribute's leading space, so that its name lines up with
    // the first attribute's: "<abc" at indentation 2 gives 6.
    element.attributeIndentation = element.indentation + static_cast<size_t> (tag.length()) + 1;
    open.push_back (element);
}

void XmlTextWriter::attribute (const juce::String& name, const juce::String& value)
{
    auto& element = open.back();
    // The check runs before writing, so a line may pass 60 bytes by one attribute; escaped bytes
    // count too.
    if (element.lineBytes > wrapAfterBytes)
    {
        text += newLine;
        text.append (element.attributeIndentation, ' ');
        element.lineBytes = 0;
    }

    const auto start = text.size();
    text += ' ';
    text += name.toRawUTF8();
    text += "=\"";
    escape (value);
    text += '"';
    element.lineBytes += static_cast<int> (text.size() - start);
}

void XmlTextWriter::endElement()
{
    const auto element = open.back();
    open.pop_back();
    if (! element.hasChildren)
    {
        // No child closed the start tag, so it ends self-closed.
        text += "/>";
        return;
    }

    text += newLine;
    text.append (element.indentation, ' ');
    text += "</";
    text += element.tag.toRawUTF8();
    text += '>';
}

const std::string& XmlTextWriter::finish()
{
    while (! open.empty())
        endElement();
    // Only the first call adds the final line end; later calls return the same text.
    if (! finished)
        text += newLine;
    finished = true;
    return text;
}

bool XmlTextWriter::write (const juce::ValueTree& tree)
{
    startElement (tree.getType().toString());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        // Stops at the first such value, before its attribute; the elements already started stay
        // open in the buffer.
        if (value.isBinaryData() || value.isObject() || value.isArray() || value.isMethod())
            return false;
        attribute (name.toString(), value.toString());
    }

    for (const auto& child : tree)
        if (! write (child))
            return false;

    endElement();
    return true;
}
