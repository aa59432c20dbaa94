/*
 * Reads the host's saved state and tidies its parameters. readXml checks the 8-byte header and the
 * nesting depth before it parses anything. The two tree helpers then look for parameter entries in
 * the parsed tree or replace their non-finite values.
 */
#include "plugin/HostState.h"

#include "common/SettingsXml.h"

#include <cmath>
#include <cstring>

namespace hoststate
{
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
    {
        // The header is 4 magic bytes plus a 4-byte length, so a block must exceed 8 bytes to hold
        // any text.
        if (data == nullptr || sizeInBytes <= 8)
            return nullptr;

        const auto* bytes = static_cast<const char*> (data);
        if (std::memcmp (bytes, "VC2!", 4) != 0)
            return nullptr;

        // A stored length with its top bit set becomes negative after the cast and is refused
        // below.
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (length <= 0)
            return nullptr;

        // The framework's XML reader recurses once per level: a state nested deeper than
        // any the plug-in writes would overflow the host's stack.
        const auto textBytes = juce::jmin (length, sizeInBytes - 8);
        // The length is clamped to the block: a 100-byte block claiming 500 bytes of text gives 92
        // bytes to check and parse.
        if (! xmlNestingWithin (bytes + 8, static_cast<size_t> (textBytes), maxSettingsXmlDepth))
            return nullptr;

        return juce::parseXML (juce::String::fromUTF8 (bytes + 8, textBytes));
    }

    bool hasParameterElement (const juce::ValueTree& state, const juce::String& parameterId)
    {
        // Only direct children are searched, so a matching id deeper in the tree is not found.
        return state.getChildWithProperty ("id", parameterId).isValid();
    }

    int replaceNonFiniteParameterValues (juce::ValueTree& state)
    {
        static const juce::Identifier paramType ("PARAM");
        static const juce::Identifier valueProperty ("value");

        int replaced = 0;
        // A ValueTree copy is a handle to the same shared data, so setProperty on child changes
        // state itself.
        for (auto child : state)
        {
            if (! child.hasType (paramType) || ! child.hasProperty (valueProperty))
                continue;

            // std::isfinite is false for NaN and for both infinities, so each of those values is
            // replaced.
            if (! std::isfinite (static_cast<double> (child.getProperty (valueProperty))))
            {
                child.setProperty (valueProperty, 0.0, nullptr);
                ++replaced;
            }
        }

        return replaced;
    }
}
