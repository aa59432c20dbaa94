#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Reading the host state block: the framework's binary XML wrapper ("VC2!", a 32-bit
// little-endian text length, UTF-8 XML, a zero byte) and the parameter values in it.
namespace hoststate
{
    /** The XML of a state block, or null: the block must be longer than 8 bytes, start
        with "VC2!" and give a length above 0 (read as a signed 32-bit number); a length
        beyond the block is cut to the bytes present. Text nested deeper than any state
        the plug-in writes is refused before it is parsed.
    */
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    /** Whether the tree has a direct child whose "id" is parameterId. */
    bool hasParameterElement (const juce::ValueTree& state, const juce::String& parameterId);

    /** Replaces every "PARAM" value that is not a finite number by 0, which the parameter
        then clamps into its range: a "nan" or "inf" from a damaged project never reaches
        the parameters (the framework would read it as NaN or infinity). Returns how many
        values were replaced.
    */
    int replaceNonFiniteParameterValues (juce::ValueTree& state);
}
