#pragma once

#include "engine/sf2/Sf2Synth.h"
#include "support/Sf2Writer.h"

#include <cstring>
#include <memory>
#include <vector>

struct Sf2SynthCloser
{
    void operator() (Sf2Synth* synth) const { Sf2Synth::close (synth); }
};

using Sf2SynthPtr = std::unique_ptr<Sf2Synth, Sf2SynthCloser>;

inline Sf2SynthPtr loadSf2 (const std::vector<std::uint8_t>& bytes)
{
    return Sf2SynthPtr (Sf2Synth::loadFromMemory (bytes.data(), bytes.size()));
}

inline Sf2SynthPtr loadSf2 (const Sf2Writer& writer)
{
    return loadSf2 (writer.build());
}

/** Little-endian 16-bit patch of a chunk's data. */
inline void patch16 (Sf2Writer::Chunk& chunk, std::size_t offset, std::uint16_t value)
{
    chunk.data[offset] = (std::uint8_t) (value & 0xFF);
    chunk.data[offset + 1] = (std::uint8_t) (value >> 8);
}

/** Playing voices (slots below voiceCount with a preset). */
inline std::vector<const Sf2Synth::Voice*> playingVoices (const Sf2Synth& synth)
{
    std::vector<const Sf2Synth::Voice*> result;

    for (int i = 0; i < synth.voiceCount; ++i)
        if (synth.voices[(std::size_t) i].playingPreset >= 0)
            result.push_back (&synth.voices[(std::size_t) i]);

    return result;
}

/** Renders n frames in the synthesizer's output mode into a fresh buffer. */
inline std::vector<float> render (Sf2Synth& synth, int n)
{
    std::vector<float> out ((std::size_t) n * (synth.outputMode == Sf2Synth::mono ? 1 : 2), -123.0f);
    Sf2Synth::renderAllVoices (synth, out.data(), n);
    return out;
}
