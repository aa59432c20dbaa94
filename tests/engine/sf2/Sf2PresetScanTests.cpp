/*
 * Tests scanSf2PresetHeaders, which turns the preset header records of an SF2 stream or file into
 * PresetInfo entries, by checking it against what the full loader builds from the same bytes. Each
 * test makes a file with Sf2Writer, either as finished bytes or as a chunk tree that is edited
 * before serialising, and feeds it to the scan through a MemoryInputStream, a temporary file or a
 * counting wrapper. The tests cover field-by-field agreement with loadSf2, stable sorting, name
 * decoding, refusal of incomplete or truncated data, and that sample data is skipped rather than
 * read.
 */
#include "Sf2TestHelpers.h"

#include "engine/sf2/Sf2PresetScan.h"

#include <gtest/gtest.h>

using W = Sf2Writer;

namespace
{
    // Counts what the scan really reads from the underlying stream.
    class CountingInputStream final : public juce::InputStream
    {
    public:
        // Every call is forwarded to the wrapped stream, which must outlive this wrapper, and only
        // read is counted.
        explicit CountingInputStream (juce::InputStream& s) : source (s) {}

        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        bool isExhausted() override { return source.isExhausted(); }
        juce::int64 getPosition() override { return source.getPosition(); }
        bool setPosition (juce::int64 p) override { return source.setPosition (p); }

        int read (void* dest, int n) override
        {
            const int got = source.read (dest, n);
            // A negative result from the source adds nothing, so bytesRead never goes down.
            bytesRead += got > 0 ? got : 0;
            return got;
        }

        // The total of bytes returned by read; setPosition adds nothing, so data skipped by
        // seeking is not counted.
        juce::int64 bytesRead = 0;

    private:
        juce::InputStream& source;
    };

    bool scanBytes (const std::vector<std::uint8_t>& bytes, std::vector<PresetInfo>& out)
    {
        // The stream does not copy the bytes, so the vector must stay alive until the scan
        // returns.
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        return scanSf2PresetHeaders (in, out);
    }

    // Each tuple is (name, bank, program), and every preset plays sample 0, a DC sample of 16
    // frames.
    W writerWithPresets (std::initializer_list<std::tuple<const char*, int, int>> presets)
    {
        W w;
        w.addSample ("s", W::dc (1000, 16));

        // addSimplePreset takes the program before the bank, so the tuple order is swapped here.
        for (const auto& [name, bank, program] : presets)
            w.addSimplePreset (name, program, bank, 0);

        return w;
    }
}

TEST (Sf2PresetScan, MatchesTheLoadersPresetTableFieldByField)
{
    // Two pairs of presets share a bank and program (0/5 and 128/0), so the index check below also
    // depends on how ties are ordered.
    auto w = writerWithPresets ({ { "Organ", 0, 5 }, { "Kit", 128, 0 }, { "Organ 2", 0, 5 },
                                  { "Bass", 1, 33 }, { "Piano", 0, 0 }, { "Strings", 0, 48 }, { "Std", 128, 0 } });
    // The name fills all 20 bytes with no zero byte and includes multibyte bytes, so the name
    // conversion of scan and loader is compared on its hardest case.
    w.presetAt (2).name = std::string ("Tw\xC3\xB6lf Zeichen lang!", 20);
    const auto bytes = w.build();

    std::vector<PresetInfo> scanned;
    ASSERT_TRUE (scanBytes (bytes, scanned));
    auto synth = loadSf2 (bytes);
    ASSERT_NE (synth, nullptr);
    ASSERT_EQ (scanned.size(), (std::size_t) synth->presetCount);

    for (std::size_t i = 0; i < scanned.size(); ++i)
    {
        const auto& p = synth->presets[i];
        EXPECT_EQ (scanned[i].bank, p.bank) << i;
        EXPECT_EQ (scanned[i].program, p.program) << i;
        // presetIndex is the position in the sorted table, which matches the loader's order.
        EXPECT_EQ (scanned[i].presetIndex, (int) i);
        EXPECT_EQ (scanned[i].name, sf2PresetNameToString (p.name)) << i;
    }
}

TEST (Sf2PresetScan, SortsByBankThenProgramKeepingFileOrder)
{
    std::vector<PresetInfo> out;
    // x is (128, 0), y is (0, 7) and z is (0, 3), so sorting by bank then program gives z, y, x.
    ASSERT_TRUE (scanBytes (writerWithPresets ({ { "x", 128, 0 }, { "y", 0, 7 }, { "z", 0, 3 } }).build(), out));
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].name, "z");
    EXPECT_EQ (out[1].name, "y");
    EXPECT_EQ (out[2].name, "x");
    EXPECT_EQ (out[2].bank, 128);

    // The same vector is reused; a size of 2 after holding 3 shows the scan replaces its contents
    // instead of appending.
    ASSERT_TRUE (scanBytes (writerWithPresets ({ { "first", 0, 5 }, { "second", 0, 5 } }).build(), out));
    ASSERT_EQ (out.size(), 2u);
    // Equal bank and program keep file order, and presetIndex follows the sorted position.
    EXPECT_EQ (out[0].name, "first");
    EXPECT_EQ (out[0].presetIndex, 0);
    EXPECT_EQ (out[1].name, "second");
    EXPECT_EQ (out[1].presetIndex, 1);
}

TEST (Sf2PresetScan, ReadsNamesAsUtf8OrElseLatin1)
{
    // A 20-byte name keeps only 19 characters, valid UTF-8 is decoded as UTF-8, bytes that are not
    // valid UTF-8 each become the code point of the same value, and a zero byte ends the name.
    const struct { std::string raw; juce::String expected; } cases[] = {
        { std::string ("ABCDEFGHIJKLMNOPQRST", 20), "ABCDEFGHIJKLMNOPQRS" },
        { "Caf\xC3\xA9", juce::String::fromUTF8 ("Caf\xC3\xA9") },
        { "Caf\xE9 Cr\xE8me", juce::String::fromUTF8 ("Caf\xC3\xA9 Cr\xC3\xA8me") },
        { std::string ("A\0B", 3), "A" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        auto w = writerWithPresets ({ { "p", 0, 0 } });
        w.presetAt (0).name = c.raw;
        std::vector<PresetInfo> out;
        ASSERT_TRUE (scanBytes (w.build(), out));
        ASSERT_EQ (out.size(), 1u);
        EXPECT_EQ (out[0].name, c.expected) << c.raw;
    }
}

TEST (Sf2PresetScan, ScansAFileWithOnlyTheTerminalHeaderAsEmpty)
{
    // The vector starts with one entry, so an empty result proves the scan clears it.
    std::vector<PresetInfo> out { PresetInfo {} };
    ASSERT_TRUE (scanBytes (writerWithPresets ({}).build(), out));
    EXPECT_TRUE (out.empty());
}

TEST (Sf2PresetScan, FailsWithoutAnImodChunk)
{
    auto tree = writerWithPresets ({ { "p", 0, 0 } }).buildTree();
    auto& pdta = *tree.find ("pdta");
    // Child 6 of pdta is imod in the writer's chunk order, which the assertion below confirms.
    pdta.children.erase (pdta.children.begin() + 6);
    ASSERT_EQ (pdta.find ("imod"), nullptr);

    std::vector<PresetInfo> out;
    EXPECT_FALSE (scanBytes (W::serialise (tree), out));
}

TEST (Sf2PresetScan, FailsOnATruncatedFileThatTheLoaderWouldRefuse)
{
    // The samples come first: a cut anywhere leaves the preset data beyond the end, and
    // seeking there succeeds, so only a check against the length catches it.
    W w;
    w.addSample ("s", W::sine (20000, 100));
    w.addSimplePreset ("p", 0, 0, 0);
    const auto bytes = w.build();

    // The cuts range from early in the file to its last byte; every cut must be refused by both
    // the scan and the loader.
    for (const std::size_t cut : { (std::size_t) 100, (std::size_t) 20000, bytes.size() - 200, bytes.size() - 1 })
    {
        const std::vector<std::uint8_t> truncated (bytes.begin(), bytes.begin() + (std::ptrdiff_t) cut);
        std::vector<PresetInfo> out;
        EXPECT_FALSE (scanBytes (truncated, out)) << cut;
        EXPECT_EQ (loadSf2 (truncated), nullptr) << cut;
    }

    // The same through a file.
    const auto file = juce::File::createTempFile ("sf2");
    // The file overload must refuse a file missing its last 100 bytes, accept the full bytes
    // written over it, and fail once the file is gone.
    ASSERT_TRUE (W::writeBytes (file, { bytes.begin(), bytes.end() - 100 }));
    std::vector<PresetInfo> out;
    EXPECT_FALSE (scanSf2PresetHeaders (file, out));
    ASSERT_TRUE (W::writeBytes (file, bytes));
    EXPECT_TRUE (scanSf2PresetHeaders (file, out));
    EXPECT_EQ (out.size(), 1u);
    file.deleteFile();
    EXPECT_FALSE (scanSf2PresetHeaders (file, out));
}

TEST (Sf2PresetScan, ReadsOnlyAFewKilobytesOfAFileWithLargeSamples)
{
    W w;
    // 8 Mi frames of 16-bit samples, which comes to 16 MB.
    w.addSample ("big", W::dc (100, 8 * 1024 * 1024)); // 16 MB of sample data
    for (int i = 0; i < 20; ++i)
        w.addSimplePreset ("p" + std::to_string (i), i, 0, 0);

    const auto file = juce::File::createTempFile ("sf2");
    ASSERT_TRUE (w.writeTo (file));
    ASSERT_GT (file.getSize(), 16 * 1024 * 1024);

    juce::FileInputStream in (file);
    ASSERT_TRUE (in.openedOk());
    CountingInputStream counting (in);
    std::vector<PresetInfo> out;
    ASSERT_TRUE (scanSf2PresetHeaders (counting, out));
    EXPECT_EQ (out.size(), 20u);
    // With a sample chunk of over 16 MB, a read total under 4096 bytes shows the scan seeks past
    // the sample data.
    EXPECT_LT (counting.bytesRead, 4096);
    file.deleteFile();
}

TEST (Sf2PresetScan, SkipsFromTheCurrentPosition)
{
    const std::vector<std::uint8_t> bytes (100, 0);
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    in.setPosition (10);
    // The skip is relative to the position: 10 plus 40 leaves the stream at 50.
    EXPECT_TRUE (skipInputStreamBytes (in, 40));
    EXPECT_EQ (in.getPosition(), 50);
}
