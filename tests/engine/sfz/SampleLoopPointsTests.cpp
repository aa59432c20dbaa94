// Loops stored in sample files: read from WAV "smpl" chunks, FLAC "riff" application blocks
// and AIFF INST/MARK chunks, checked against the sample, and played by regions that give no
// loop points of their own.

#include "engine/sfz/SampleLoopPoints.h"

#include "engine/sfz/AudioSampleLoader.h"
#include "engine/sfz/SfzState.h"
#include "support/AudioFileWriter.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace
{
    // The files are written at this rate and the state plays at it too, so with pitch_keycenter=60
    // and key 60 a voice steps exactly one sample frame per output frame, which is what
    // expectedFrames assumes.
    constexpr double rate = 44100.0;
    // Each ramp holds 2000 frames, so the largest loop end reported is 2000; the "past the end"
    // cases go just beyond it.
    constexpr int frames = 2000;

    using Bytes = std::vector<juce::uint8>;

    // Writes the low byte first, so 60 becomes 3C 00 00 00, the order WAV chunk fields use.
    void putLittle (Bytes& b, juce::uint32 v) { for (int i = 0; i < 4; ++i) b.push_back ((juce::uint8) (v >> (8 * i))); }
    void putBig32 (Bytes& b, juce::uint32 v) { for (int i = 3; i >= 0; --i) b.push_back ((juce::uint8) (v >> (8 * i))); }
    void putBig16 (Bytes& b, int v) { b.push_back ((juce::uint8) (v >> 8)); b.push_back ((juce::uint8) v); }
    void putTag (Bytes& b, const char* tag) { b.insert (b.end(), tag, tag + 4); }

    // A "smpl" chunk with loopCount in its header and one loop record from start to last
    // (its last frame); statedLength replaces the true body length when given.
    Bytes smplChunk (juce::uint32 start, juce::uint32 last, juce::uint32 loopCount = 1,
                     std::optional<juce::uint32> statedLength = std::nullopt)
    {
        Bytes b;
        putTag (b, "smpl");
        // The true body length is 60: nine 32-bit header fields (36 bytes) plus one 24-byte loop
        // record. A stated 36 leaves no room for the record, and 36 + 24 * n claims n records.
        putLittle (b, statedLength.value_or (36 + 24));
        for (int i = 0; i < 7; ++i)
            putLittle (b, i == 3 ? 60u : 0u); // manufacturer, product, period, unity note 60, ...
        putLittle (b, loopCount);
        putLittle (b, 0);                   // sampler data
        // The record stores the loop's last frame, while the loader reports an exclusive end, as
        // the cases show: 500..1499 here is read back as 500..1500.
        for (const juce::uint32 v : { 0u, 0u, start, last, 0u, 0u })
            putLittle (b, v);               // cue id, type (forward), start, end, fraction, play count
        return b;
    }

    // Builds the 20-byte AIFF INST body: six single bytes, a 16-bit gain, then the sustain and
    // release loops as three 16-bit fields each. In the cases, play mode 0 gives no loop, while
    // modes 1 and 2 both give one.
    Bytes instChunk (int playMode, int beginId, int endId)
    {
        Bytes b;
        putTag (b, "INST");
        putBig32 (b, 20);
        for (const int v : { 60, 0, 0, 127, 1, 127 })
            b.push_back ((juce::uint8) v);
        putBig16 (b, 0);         // gain
        putBig16 (b, playMode);  // sustain loop
        putBig16 (b, beginId);
        putBig16 (b, endId);
        for (int i = 0; i < 3; ++i)
            putBig16 (b, 0);     // release loop: none
        return b;
    }

    // A MARK chunk with markers (id, position) named "m"; statedCount replaces their count.
    Bytes markChunk (const std::vector<std::pair<int, juce::uint32>>& markers, std::optional<int> statedCount = std::nullopt)
    {
        Bytes body;
        // An overstated count (300 with one marker present) makes the reader look for markers the
        // chunk does not hold.
        putBig16 (body, statedCount.value_or ((int) markers.size()));
        for (const auto& [id, position] : markers)
        {
            putBig16 (body, id);
            putBig32 (body, position);
            body.push_back (1);
            // Each marker takes 2 + 4 + 1 + 1 = 8 bytes, so the body is 2 + 8n bytes, always even,
            // and the chunk needs no pad byte.
            body.push_back ('m'); // the length byte and name make an even count
        }
        Bytes b;
        putTag (b, "MARK");
        putBig32 (b, (juce::uint32) body.size());
        b.insert (b.end(), body.begin(), body.end());
        return b;
    }

    Bytes readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    void writeBytes (const juce::File& file, const Bytes& bytes)
    {
        // An ASSERT inside a void helper returns only from this helper; the calling test goes on
        // running.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    // Appends chunks to a RIFF or FORM file and restates its outer size.
    void appendChunks (const juce::File& file, const Bytes& chunks, bool bigEndian)
    {
        auto bytes = readBytes (file);
        bytes.insert (bytes.end(), chunks.begin(), chunks.end());
        // The file is padded to an even length so any chunk list it carries ends on an even
        // boundary.
        if (bytes.size() % 2 != 0)
            bytes.push_back (0);
        // The outer size excludes the 4-byte form tag and the 4-byte size field: a 44-byte WAV
        // plus a 68-byte smpl chunk gives 112 bytes and a stated size of 104.
        const auto size = (juce::uint32) bytes.size() - 8;
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (4 + i)] = (juce::uint8) (size >> (8 * (bigEndian ? 3 - i : i)));
        writeBytes (file, bytes);
    }

    // Puts an APPLICATION metadata block with the id "riff" and this body right after the
    // FLAC file's stream information.
    void addRiffBlock (const juce::File& file, const Bytes& riffBody)
    {
        auto bytes = readBytes (file);
        // 42 bytes are the "fLaC" tag, the 4-byte block header and the 34-byte stream information
        // body; the new block is inserted at exactly that offset.
        ASSERT_GE (bytes.size(), 42u);
        ASSERT_EQ (std::memcmp (bytes.data(), "fLaC", 4), 0);

        Bytes block;
        // Block type 2 is APPLICATION. Because the block sits right after the stream information,
        // it inherits that block's last-block flag, which is then cleared in the stream
        // information header so that exactly one block carries it.
        block.push_back ((juce::uint8) (2 | (bytes[4] & 0x80))); // takes over the last-block flag
        // The 24-bit big-endian length counts the 4-byte application id as well as the body.
        const auto length = (juce::uint32) riffBody.size() + 4;
        for (int i = 2; i >= 0; --i)
            block.push_back ((juce::uint8) (length >> (8 * i)));
        putTag (block, "riff");
        block.insert (block.end(), riffBody.begin(), riffBody.end());

        bytes[4] &= 0x7f;
        bytes.insert (bytes.begin() + 4 + 4 + 34, block.begin(), block.end());
        writeBytes (file, bytes);
    }

    // The RIFF size field is left at 0; the "b.flac" case shows the reader accepts a riff block
    // that starts with this header, with no meaningful size in it.
    Bytes riffHeaderThen (const Bytes& chunk)
    {
        Bytes b;
        putTag (b, "RIFF");
        putLittle (b, 0);
        putTag (b, "WAVE");
        b.insert (b.end(), chunk.begin(), chunk.end());
        return b;
    }

    Bytes join (std::initializer_list<Bytes> parts)
    {
        Bytes b;
        for (const auto& p : parts)
            b.insert (b.end(), p.begin(), p.end());
        return b;
    }

    // Each test writes its samples and .sfz file into an "inst" folder under the fixture's
    // temporary application data root, so relative sample paths in the sfz text resolve there.
    class StoredLoops : public TempAppDataTest
    {
    protected:
        StoredLoops() { formats.registerBasicFormats(); }

        juce::File folder() const { return appData.root().getChildFile ("inst"); }

        // A ramp sample (frame i holds (i + 1) / 4096) as the extension names, with extra
        // bytes added by how.
        juce::File writeRamp (const juce::String& name, const std::function<void (const juce::File&)>& how = {}) const
        {
            const auto file = folder().getChildFile (name);
            folder().createDirectory();
            // WAV ramps are written at 32 bits and FLAC and AIFF ramps at 24.
            const int bits = file.hasFileExtension (".wav") ? 32 : 24;
            EXPECT_TRUE (testaudio::writeAudioFile (file, testaudio::makeIndexRamp (1, frames), rate, bits)) << name;
            if (how)
                how (file);
            return file;
        }

        std::optional<SampleLoop> loadedLoop (const juce::File& file)
        {
            SampleData data;
            juce::String error;
            EXPECT_TRUE (loadAudioSample (formats, file, data, error)) << error;
            // The loader marks "no loop" with negative values and must set both or neither; a lone
            // negative end or start fails here.
            EXPECT_EQ (data.loopStart < 0, data.loopEnd < 0);
            if (data.loopStart < 0)
                return std::nullopt;
            return SampleLoop { data.loopStart, data.loopEnd };
        }

        std::unique_ptr<SfzState> load (const juce::String& sfzText)
        {
            auto state = std::make_unique<SfzState>();
            state->setSampleRateAndVoiceCount (rate, 4);
            const float neutral[4] { 0.0f, 0.0f, 1.0f, 0.0f };
            state->setEnvelopes (neutral, neutral);
            const auto file = folder().getChildFile ("test.sfz");
            file.replaceWithText (sfzText);
            juce::String error;
            EXPECT_TRUE (state->loadFromFile (file, 4, 1.0f, 0.0f, error)) << error;
            return state;
        }

        // Holds key 60 for count frames and gives the ramp frame each output frame played
        // (-1: silence).
        static std::vector<int> framesPlayed (SfzState& state, int count)
        {
            // With velocity 127 and zero attack, the first output frame already carries the full
            // ramp value, so framesPlayed can decode it directly.
            state.handleMidiEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127));
            juce::AudioBuffer<float> out (2, count);
            out.clear();
            state.render (out, 0, count);
            std::vector<int> played;
            for (int i = 0; i < count; ++i)
                played.push_back ((int) std::lround (out.getSample (0, i) * 4096.0f) - 1);
            return played;
        }

        // What a voice stepping one frame at a time plays over loopStart..loopEnd.
        static std::vector<int> expectedFrames (int count, int loopStart, int loopEnd, bool looping)
        {
            std::vector<int> expected;
            for (int i = 0; i < count; ++i)
            {
                // After the loop end is reached, the index wraps into the loop: with 500..1500,
                // output 1500 gives 500 and output 2499 gives 1499. Without looping, the ramp
                // plays once and then falls silent.
                if (looping && i >= loopEnd)
                    expected.push_back (loopStart + (i - loopStart) % (loopEnd - loopStart));
                else
                    expected.push_back (i < frames ? i : -1);
            }
            return expected;
        }

        juce::AudioFormatManager formats;
    };

    std::string firstDifference (const std::vector<int>& played, const std::vector<int>& expected)
    {
        // Returning an empty string on a full match lets a test compare the result with "" and
        // still print the first wrong frame when they differ; expected must be at least as long as
        // played.
        for (size_t i = 0; i < played.size(); ++i)
            if (played[i] != expected[i])
                return "output frame " + std::to_string (i) + " played frame " + std::to_string (played[i])
                     + ", not " + std::to_string (expected[i]);
        return {};
    }
}

//==============================================================================
TEST_F (StoredLoops, AreReadFromWavFlacAndAiffAndIgnoredWhenDamaged)
{
    // Each helper returns a callback that copies its bytes, so the callback stays valid inside the
    // Case table after the temporary Bytes are gone.
    const auto wav = [] (const Bytes& chunks) { return [chunks] (const juce::File& f) { appendChunks (f, chunks, false); }; };
    const auto aiff = [] (const Bytes& chunks) { return [chunks] (const juce::File& f) { appendChunks (f, chunks, true); }; };
    const auto flac = [] (const Bytes& riff) { return [riff] (const juce::File& f) { addRiffBlock (f, riff); }; };

    struct Case
    {
        const char* what;
        const char* name;
        std::function<void (const juce::File&)> how;
        std::optional<std::pair<int, int>> loop;
    };
    const std::pair<int, int> loop { 500, 1500 };
    // States four loop records (132 bytes of body) but keeps only 8 + 40 bytes, so the chunk's
    // header itself is cut short where the file ends; appendChunks restates the outer size to
    // cover just those bytes.
    Bytes truncatedSmpl = smplChunk (500, 1499, 1, 36 + 24 * 4);
    truncatedSmpl.resize (8 + 40); // the file ends inside the chunk

    // An end on the last frame (1999) is accepted as end 2000, while an end of 2000 (exclusive
    // 2001) is rejected. In "i.wav" the first smpl has no room for its record, and no loop is
    // reported even though a whole smpl follows it.
    const Case cases[] = {
        { "WAV smpl", "a.wav", wav (smplChunk (500, 1499)), loop },
        { "WAV smpl after another chunk", "b.wav", wav (join ({ { 'J', 'U', 'N', 'K', 3, 0, 0, 0, 'a', 'b', 'c', 0 }, smplChunk (500, 1499) })), loop },
        { "WAV loop ending on the last frame", "c.wav", wav (smplChunk (1000, frames - 1)), std::pair { 1000, frames } },
        { "WAV without smpl", "d.wav", {}, std::nullopt },
        { "WAV smpl without loops", "e.wav", wav (smplChunk (500, 1499, 0)), std::nullopt },
        { "WAV loop past the end", "f.wav", wav (smplChunk (1500, frames)), std::nullopt },
        { "WAV loop far past the end", "g.wav", wav (smplChunk (0xfffffff0u, 0xffffffffu)), std::nullopt },
        { "WAV loop start after its end", "h.wav", wav (smplChunk (1499, 500)), std::nullopt },
        { "WAV smpl too short for its loop", "i.wav", wav (join ({ smplChunk (500, 1499, 1, 36), smplChunk (500, 1499) })), std::nullopt },
        { "WAV smpl cut off by the file's end", "j.wav", wav (truncatedSmpl), std::nullopt },
        { "FLAC riff block with a smpl chunk", "a.flac", flac (smplChunk (500, 1499)), loop },
        { "FLAC riff block with the RIFF header first", "b.flac", flac (riffHeaderThen (smplChunk (500, 1499))), loop },
        { "FLAC without a riff block", "c.flac", {}, std::nullopt },
        { "FLAC loop past the end", "d.flac", flac (smplChunk (100, frames + 5)), std::nullopt },
        { "FLAC smpl longer than its block", "e.flac", flac (smplChunk (500, 1499, 1, 36 + 24 * 2)), std::nullopt },
        { "FLAC smpl too short for its loop", "f.flac", flac (smplChunk (500, 1499, 1, 36)), std::nullopt },
        { "AIFF sustain loop", "a.aiff", aiff (join ({ markChunk ({ { 1, 500 }, { 2, 1500 } }), instChunk (1, 1, 2) })), loop },
        { "AIFF INST before MARK", "b.aif", aiff (join ({ instChunk (2, 2, 1), markChunk ({ { 2, 500 }, { 1, 1500 } }) })), loop },
        { "AIFF sustain loop not looping", "c.aiff", aiff (join ({ markChunk ({ { 1, 500 }, { 2, 1500 } }), instChunk (0, 1, 2) })), std::nullopt },
        { "AIFF marker missing", "d.aiff", aiff (join ({ markChunk ({ { 1, 500 } }), instChunk (1, 1, 2) })), std::nullopt },
        { "AIFF more markers stated than held", "e.aiff", aiff (join ({ markChunk ({ { 1, 500 } }, 300), instChunk (1, 1, 2) })), std::nullopt },
        { "AIFF loop past the end", "f.aiff", aiff (join ({ markChunk ({ { 1, 500 }, { 2, frames + 1 } }), instChunk (1, 1, 2) })), std::nullopt },
        { "AIFF markers in reverse", "g.aiff", aiff (join ({ markChunk ({ { 1, 1500 }, { 2, 500 } }), instChunk (1, 1, 2) })), std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto found = loadedLoop (writeRamp (c.name, c.how));
        // This is an ASSERT because the loop values are read next only when one was found; c.what
        // names the failing case.
        ASSERT_EQ (found.has_value(), c.loop.has_value()) << c.what;
        if (found)
        {
            EXPECT_EQ (found->start, c.loop->first) << c.what;
            EXPECT_EQ (found->end, c.loop->second) << c.what;
        }
    }
}

TEST_F (StoredLoops, AFileCutAnywhereGivesTheLoopOnlyWhenItIsWhole)
{
    // Every prefix of a WAV whose smpl chunk ends the file, read straight from memory.
    const auto file = writeRamp ("whole.wav", [] (const juce::File& f) { appendChunks (f, smplChunk (500, 1499), false); });
    const auto bytes = readBytes (file);

    // Tries every length from 0 to the whole file, so a cut can fall inside any header, size field
    // or loop record; only the complete file may yield a loop.
    for (size_t size = 0; size <= bytes.size(); ++size)
    {
        juce::MemoryInputStream in (bytes.data(), size, false);
        const auto loop = readSampleLoop (in);
        ASSERT_EQ (loop.has_value(), size == bytes.size()) << size;
    }
}

//==============================================================================
TEST_F (StoredLoops, HeldNoteLoopsInsideTheSampleFilesLoop)
{
    // The loop stored in each file, 500 .. 1499, is played after the first pass; the
    // frames before it (the attack) never sound again.
    writeRamp ("a.wav", [] (const juce::File& f) { appendChunks (f, smplChunk (500, 1499), false); });
    writeRamp ("a.flac", [] (const juce::File& f) { addRiffBlock (f, riffHeaderThen (smplChunk (500, 1499))); });
    writeRamp ("a.aiff", [] (const juce::File& f) { appendChunks (f, join ({ markChunk ({ { 1, 500 }, { 2, 1500 } }), instChunk (1, 1, 2) }), true); });

    for (const char* name : { "a.wav", "a.flac", "a.aiff" })
    {
        // A key centre of 60 keeps the pitch at unity, and 12000 output frames cover the first
        // pass plus many turns of the 1000-frame loop.
        auto s = load (juce::String ("<region> sample=") + name + " pitch_keycenter=60 ampeg_attack=0 loop_mode=loop_continuous");
        constexpr int count = 6 * frames;
        EXPECT_EQ (firstDifference (framesPlayed (*s, count), expectedFrames (count, 500, 1500, true)), "") << name;
    }
}

TEST_F (StoredLoops, LoopPointsInTheTextWinAndLoopModeStillDecides)
{
    writeRamp ("looped.wav", [] (const juce::File& f) { appendChunks (f, smplChunk (500, 1499), false); });
    writeRamp ("plain.wav");

    struct Case
    {
        const char* region;
        int loopStart, loopEnd; // as the voice plays them
        bool looping;
    };
    // The text's loop_end is played as given (200), while the file's stored last frame 1499
    // becomes 1500. A lone loop_start or loop_end takes the other bound from the sample's whole
    // length (0 or 2000), not from the file's loop. A looped file under no loop_mode, one_shot or
    // no_loop plays straight through and then falls silent.
    const Case cases[] = {
        { "sample=looped.wav loop_mode=loop_continuous", 500, 1500, true },
        { "sample=looped.wav loop_mode=loop_sustain loop_start=100 loop_end=200", 100, 200, true },
        { "sample=looped.wav loop_mode=loop_continuous loop_start=1000", 1000, frames, true },
        { "sample=looped.wav loop_mode=loop_continuous loop_end=700", 0, 700, true },
        { "sample=plain.wav loop_mode=loop_continuous", 0, frames, true },
        { "sample=looped.wav", 500, 1500, false },
        { "sample=looped.wav loop_mode=one_shot", 500, 1500, false },
        { "sample=looped.wav loop_mode=no_loop", 500, 1500, false },
    };

    for (const auto& c : cases)
    {
        // Every case starts from a freshly loaded state, so no voice or loop setting carries over
        // from the case before it.
        auto s = load (juce::String ("<region> pitch_keycenter=60 ampeg_attack=0 ") + c.region);
        constexpr int count = 3 * frames;
        EXPECT_EQ (firstDifference (framesPlayed (*s, count), expectedFrames (count, c.loopStart, c.loopEnd, c.looping)), "")
            << c.region;
    }
}
