#include "engine/sfz/RiffChunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    // A chunk as the walk reports it: "id@bodyStart+bodySize".
    std::vector<std::string> walk (const juce::MemoryBlock& bytes, bool aiff, bool& recognised)
    {
        juce::MemoryInputStream in (bytes, false);
        std::vector<std::string> seen;
        const auto visit = [&] (const RiffChunk& chunk)
        {
            seen.push_back (std::string (chunk.id, 4) + "@" + std::to_string (chunk.bodyStart) + "+" + std::to_string (chunk.bodySize));
            return true;
        };
        recognised = aiff ? walkAiffChunks (in, visit) : walkWavChunks (in, visit);
        return seen;
    }

    // Little-endian (WAV) or big-endian (AIFF) 32-bit value.
    void put32 (juce::MemoryOutputStream& out, juce::uint32 value, bool bigEndian)
    {
        if (bigEndian)
            out.writeIntBigEndian ((int) value);
        else
            out.writeInt ((int) value);
    }

    juce::MemoryBlock form (const char* kind, const char* type, juce::uint32 formSize, const juce::MemoryBlock& chunks, bool bigEndian)
    {
        juce::MemoryOutputStream out;
        out.write (kind, 4);
        put32 (out, formSize, bigEndian);
        out.write (type, 4);
        out << chunks;
        return out.getMemoryBlock();
    }

    juce::MemoryBlock chunk (const char* id, juce::uint32 statedSize, size_t bodyBytes, bool bigEndian, const char* body = "")
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        put32 (out, statedSize, bigEndian);
        out.write (body, std::strlen (body));
        out.writeRepeatedByte ('x', bodyBytes - std::strlen (body));
        return out.getMemoryBlock();
    }
}

// Chunks are found by their stated sizes (an odd size is padded to an even one), never by
// the tags their bodies hold, and only inside the form's stated size.
TEST (RiffChunks, WavChunksAreWalkedByTheirSizes)
{
    juce::MemoryOutputStream chunks;
    chunks << chunk ("fmt ", 16, 16, false) << chunk ("LIST", 21, 22, false, "INFOICMTfmt tool") << chunk ("data", 8, 8, false, "fmt fmt ");
    const auto body = chunks.getMemoryBlock();

    bool recognised = false;
    EXPECT_EQ (walk (form ("RIFF", "WAVE", 4 + (juce::uint32) body.getSize(), body, false), false, recognised),
               (std::vector<std::string> { "fmt @20+16", "LIST@44+21", "data@74+8" }));
    EXPECT_TRUE (recognised);

    // A form that ends after the second chunk's header: the walk ends there too.
    EXPECT_EQ (walk (form ("RIFF", "WAVE", 4 + 24 + 4, body, false), false, recognised),
               (std::vector<std::string> { "fmt @20+16", "LIST@44+21" }));

    // A size past the stream ends the walk.
    juce::MemoryOutputStream huge;
    huge << chunk ("junk", 0xfffffff0u, 4, false) << chunk ("fmt ", 16, 16, false);
    EXPECT_EQ (walk (form ("RIFF", "WAVE", 0xffffffffu, huge.getMemoryBlock(), false), false, recognised),
               (std::vector<std::string> { "junk@20+4294967280" }));

    EXPECT_TRUE (walk (form ("RIFF", "AVI ", 100, body, false), false, recognised).empty());
    EXPECT_FALSE (recognised);
}

// An RF64 file states its sizes in a "ds64" chunk; its sound-data chunk's own size field
// (all ones) is not used.
TEST (RiffChunks, Rf64SoundDataTakesItsSizeFromTheDs64Chunk)
{
    juce::MemoryOutputStream chunks;
    juce::MemoryOutputStream ds64;
    ds64.writeInt64 (1000); // form size
    ds64.writeInt64 (10);   // sound-data size
    ds64.writeInt64 (5);    // frames
    ds64.writeInt (0);      // table entries
    chunks << chunk ("ds64", 28, 0, false) << ds64.getMemoryBlock() << chunk ("data", 0xffffffffu, 10, false) << chunk ("smpl", 4, 4, false);

    bool recognised = false;
    EXPECT_EQ (walk (form ("RF64", "WAVE", 0xffffffffu, chunks.getMemoryBlock(), false), false, recognised),
               (std::vector<std::string> { "data@56+10", "smpl@74+4" }));
    EXPECT_TRUE (recognised);
}

TEST (RiffChunks, AiffChunksAreWalkedByTheirBigEndianSizes)
{
    juce::MemoryOutputStream chunks;
    chunks << chunk ("COMM", 18, 18, true) << chunk ("NAME", 3, 4, true) << chunk ("SSND", 8, 8, true);
    const auto body = chunks.getMemoryBlock();

    bool recognised = false;
    EXPECT_EQ (walk (form ("FORM", "AIFF", 4 + (juce::uint32) body.getSize(), body, true), true, recognised),
               (std::vector<std::string> { "COMM@20+18", "NAME@46+3", "SSND@58+8" }));
    EXPECT_TRUE (recognised);

    EXPECT_TRUE (walk (form ("FORM", "8SVX", 100, body, true), true, recognised).empty());
    EXPECT_FALSE (recognised);
}
