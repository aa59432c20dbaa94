/*
 * Keeps SFZ text as a list of lines. header, region, line and include each start a new line, while
 * opcode extends the last one. text joins the lines with newlines plus a final one, and writeTo
 * saves that after creating the parent folder.
 */
#include "SfzTextBuilder.h"

SfzTextBuilder& SfzTextBuilder::header (const juce::String& name)
{
    lines.add ("<" + name + ">");
    return *this;
}

SfzTextBuilder& SfzTextBuilder::opcode (const juce::String& name, const juce::String& value)
{
    // With no line yet, opcode starts an empty one, so the text begins with a space.
    if (lines.isEmpty())
        lines.add ({});
    lines.getReference (lines.size() - 1) << " " << name << "=" << value;
    return *this;
}

SfzTextBuilder& SfzTextBuilder::region (const juce::String& opcodes)
{
    lines.add ("<region> " + opcodes);
    return *this;
}

SfzTextBuilder& SfzTextBuilder::line (const juce::String& text)
{
    lines.add (text);
    return *this;
}

SfzTextBuilder& SfzTextBuilder::include (const juce::String& path)
{
    lines.add ("#include \"" + path + "\"");
    return *this;
}

juce::String SfzTextBuilder::text() const
{
    return lines.joinIntoString ("\n") + "\n";
}

juce::File SfzTextBuilder::writeTo (const juce::File& file) const
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text());
    return file;
}
