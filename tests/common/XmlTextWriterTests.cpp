/*
 * Compares XmlTextWriter's text with the framework's own XML output for random value trees, and
 * checks that the writer refuses binary values.
 */
#include "common/XmlTextWriter.h"

#include <gtest/gtest.h>

namespace
{
    // The reference text that the writer must match byte for byte.
    std::string frameworkText (const juce::ValueTree& tree)
    {
        return tree.createXml()->toString().toStdString();
    }
}

// The writer gives the framework's bytes for every kind of value: escapes, characters beyond
// ASCII, line ends inside values, long attribute lines that wrap, empty and nested elements.
TEST (XmlTextWriter, WritesTheFrameworksText)
{
    const juce::String awkward[] {
        "", "plain", "a & b < c > d \"e\" 'f'", "line\nbreak\r\nand\ttab", juce::String::fromUTF8 ("K\xc3\xb6nig \xe2\x99\xab \xf0\x9f\x8e\xb9"),
        juce::String::repeatedString ("long value ", 12), "#;:-()_+=?!$@[]/|*%~{}\\",
    };

    // The fixed seed makes all 200 trees the same on every run, so a failing round named by
    // SCOPED_TRACE repeats.
    juce::Random random (37);
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);
        juce::ValueTree root ("Root");
        const auto fill = [&] (juce::ValueTree& node)
        {
            const int properties = random.nextInt (7);
            for (int p = 0; p < properties; ++p)
            {
                // Names come from only 20, so a node may set one attribute twice; the later value
                // replaces the earlier.
                const juce::Identifier name ("attribute" + juce::String (random.nextInt (20)));
                switch (random.nextInt (4))
                {
                    case 0: node.setProperty (name, awkward[random.nextInt (juce::numElementsInArray (awkward))], nullptr); break;
                    case 1: node.setProperty (name, random.nextInt (2000) - 1000, nullptr); break;
                    case 2: node.setProperty (name, random.nextDouble() * 1000.0, nullptr); break;
                    default: node.setProperty (name, random.nextBool(), nullptr); break;
                }
            }
        };
        fill (root);
        // Counts down from nextInt(4), giving 0 to 3 children, each with 0 to 2 grandchildren.
        for (int c = random.nextInt (4); --c >= 0;)
        {
            juce::ValueTree child ("Child");
            fill (child);
            for (int g = random.nextInt (3); --g >= 0;)
            {
                juce::ValueTree grandChild ("GrandChild");
                fill (grandChild);
                child.appendChild (grandChild, nullptr);
            }
            root.appendChild (child, nullptr);
        }

        XmlTextWriter writer;
        // These trees hold only strings, ints, doubles and bools, so write must accept them before
        // finish is compared.
        ASSERT_TRUE (writer.write (root));
        EXPECT_EQ (writer.finish(), frameworkText (root));
    }

    // Binary values are the framework's to write.
    juce::ValueTree binary ("Root");
    binary.setProperty ("data", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    XmlTextWriter writer;
    // write reports false here instead of producing text of its own.
    EXPECT_FALSE (writer.write (binary));
}
