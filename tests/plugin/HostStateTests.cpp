/*
 * Tests the host state block reader and the parameter clean-up: a table of hand-made blocks covers
 * the magic, the declared length, malformed XML and deeply nested XML, and a parameter tree checks
 * that only non-finite PARAM values become zero.
 */
#include "plugin/HostState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Lays out a block as four magic bytes, a 32-bit length written little-endian by
    // MemoryOutputStream, the UTF-8 text and, unless zero is false, a terminating zero byte.
    juce::MemoryBlock block (const char* magic, juce::int32 length, const juce::String& text, bool zero = true)
    {
        juce::MemoryOutputStream out;
        out.write (magic, 4);
        out.writeInt (length);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (zero)
            out.writeByte (0);
        return out.getMemoryBlock();
    }
}

TEST (HostStateBlock, ReaderTable)
{
    const juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BrindleState sf2Path=\"/x/a.sf2\"/>");
    const auto length = static_cast<juce::int32> (xml.getNumBytesAsUTF8());

    // Nested deeper than any state the plug-in writes: refused before the framework's
    // recursive reader could overflow the stack. Twenty levels are still read.
    const auto nested = [] (int levels)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BrindleState sf2Path=\"/x/a.sf2\">"
               + juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels) + "</BrindleState>";
    };
    const auto deep = nested (200000);
    const auto twenty = nested (20);

    struct Row { const char* name; juce::MemoryBlock data; bool parses; };
    // The well formed row's length counts the terminating zero; the cut row declares 5000 more
    // bytes than follow and has no terminator, yet it still reads.
    const Row rows[] = {
        { "well formed", block ("VC2!", length + 1, xml), true },
        { "length cut to the bytes present", block ("VC2!", length + 5000, xml, false), true },
        { "wrong magic", block ("VC3!", length, xml), false },
        { "zero length", block ("VC2!", 0, xml), false },
        { "negative length", block ("VC2!", -4, xml), false },
        { "not XML", block ("VC2!", 9, "not xml!!"), false },
        { "too short", block ("VC2!", 0, ""), false },
        { "nested far too deep", block ("VC2!", static_cast<juce::int32> (deep.getNumBytesAsUTF8()), deep), false },
        { "nested twenty levels", block ("VC2!", static_cast<juce::int32> (twenty.getNumBytesAsUTF8()), twenty), true },
    };

    for (const auto& row : rows)
    {
        const auto parsed = hoststate::readXml (row.data.getData(), static_cast<int> (row.data.getSize()));
        // Every row that reads must also give back the sf2Path attribute, so a document that was
        // only partly read fails.
        EXPECT_EQ (parsed != nullptr, row.parses) << row.name;
        if (parsed != nullptr)
            EXPECT_EQ (parsed->getStringAttribute ("sf2Path"), "/x/a.sf2") << row.name;
    }

    EXPECT_EQ (hoststate::readXml (nullptr, 100), nullptr);
    const char eight[8] = { 'V', 'C', '2', '!', 1, 0, 0, 0 };
    // Eight header bytes declaring one byte of text, with none following, read as nothing.
    EXPECT_EQ (hoststate::readXml (eight, 8), nullptr);
}

TEST (HostStateBlock, NonFiniteParameterValuesBecomeZero)
{
    auto state = juce::ValueTree::fromXml (
        "<BrindleState>"
        "<PARAM id=\"masterVolume\" value=\"nan\"/>"
        "<PARAM id=\"filterCutoffHz\" value=\"inf\"/>"
        "<PARAM id=\"filterResonance\" value=\"-INF\"/>"
        "<PARAM id=\"ampSustain\" value=\"0.25\"/>"
        "<PARAM id=\"transpose\" value=\"abc\"/>"
        "<Other value=\"nan\"/>"
        "</BrindleState>");

    // Three values are non-finite; "abc" is not counted, yet the loop below still reads it as
    // finite.
    EXPECT_EQ (hoststate::replaceNonFiniteParameterValues (state), 3);
    for (const auto& child : state)
        if (child.hasType ("PARAM"))
            EXPECT_TRUE (std::isfinite (static_cast<double> (child["value"]))) << child["id"].toString();

    EXPECT_EQ (state.getChildWithProperty ("id", "ampSustain")["value"].toString(), "0.25");
    // Child 5 is the Other element; its nan stays because only PARAM elements are changed.
    EXPECT_EQ (state.getChild (5)["value"].toString(), "nan");   // not a parameter: left alone
    EXPECT_TRUE (hoststate::hasParameterElement (state, "ampSustain"));
    EXPECT_FALSE (hoststate::hasParameterElement (state, "filterType"));
}
