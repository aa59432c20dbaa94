/*
 * Tests the SFZ reader piece by piece: the line tokenizer and comment stripping, note-name and
 * integer parsing, and the opcode table with its defaults and clamps. It also covers number
 * reading for extreme text, inheritance between header levels, #include handling,
 * letter-case-blind path lookup, the required-file list and the exact error messages. The fixture
 * writes every file under an "inst" folder of a temporary app-data root and always parses
 * "main.sfz" there. Expected paths are therefore built from that folder, and messages name
 * main.sfz.
 */
#include "engine/sfz/SfzReader.h"

#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    class SfzReaderTest : public TempAppDataTest
    {
    protected:
        juce::File folder() const { return appData.root().getChildFile ("inst"); }

        // The reader only checks that samples exist, so any bytes will do.
        juce::File touch (const juce::String& relativePath) const
        {
            // Parent folders are created first, so nested paths such as "Samples/Piano/c4.wav" can
            // be written directly.
            const auto file = folder().getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("not audio");
            return file;
        }

        juce::File writeSfz (const juce::String& relativePath, const juce::String& text) const
        {
            const auto file = folder().getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
            return file;
        }

        bool parse (const juce::String& text, SfzParseResult& result, juce::String& error) const
        {
            // Each call overwrites main.sfz, so a test can parse several texts in turn. The parse
            // result's name is then "main".
            return parseSfzFile (writeSfz ("main.sfz", text), result, error);
        }

        /** The one region of "<region> sample=s.wav " + opcodes. */
        SfzRegionSpec region (const juce::String& opcodes) const
        {
            // s.wav must exist, because a missing sample fails the parse. If no region comes back,
            // a default spec is returned so the caller's checks fail instead of reading front() of
            // an empty list.
            touch ("s.wav");
            SfzParseResult result;
            juce::String error;
            EXPECT_TRUE (parse ("<region> sample=s.wav " + opcodes, result, error)) << error;
            EXPECT_EQ (result.regions.size(), 1u) << opcodes;
            return result.regions.empty() ? SfzRegionSpec() : result.regions.front();
        }

        juce::String failure (const juce::String& text) const
        {
            SfzParseResult result;
            juce::String error;
            EXPECT_FALSE (parse (text, result, error)) << text;
            return error;
        }
    };
}

TEST (SfzReader, TokenizerSplitsHeadersAndOpcodes)
{
    struct Case { const char* line; juce::StringArray tokens; };
    // A value runs on, spaces included, until the next word that contains '=' or a header starts.
    // Double quotes are removed, and an unclosed quote keeps the rest of the line. Words without
    // '=' are dropped, so "volume = 3" leaves only "= 3". An empty value ("b=") is kept, and
    // "<region" without its '>' yields no token.
    const Case cases[] = {
        { "sample=Grand Piano C4.wav lovel=10", { "sample=Grand Piano C4.wav", "lovel=10" } },
        { "sample=\"Grand Piano C4.wav\" lovel=10", { "sample=Grand Piano C4.wav", "lovel=10" } },
        { "<region> sample=a b.wav   <group> x=1", { "<region>", "sample=a b.wav", "<group>", "x=1" } },
        { "<region>sample=a.wav", { "<region>", "sample=a.wav" } },
        { "sample=a.wav // a comment lovel=3", { "sample=a.wav" } },
        { "sample=\"a//b.wav\" // c", { "sample=a//b.wav" } },
        { "sample=\"open quote.wav", { "sample=open quote.wav" } },
        { "/* not a comment */ lovel=5", { "lovel=5" } },
        { "words without equals sample=x.wav", { "sample=x.wav" } },
        { "volume = 3", { "= 3" } },
        { "a=1 b= c=3", { "a=1", "b=", "c=3" } },
        { "x=one two $var=5", { "x=one two", "$var=5" } },
        { "<region", {} },
        { "   ", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tokenizeSfzLine (c.line), c.tokens) << c.line;
}

TEST (SfzReader, CommentsEndOnlyOutsideDoubleQuotes)
{
    EXPECT_EQ (stripSfzComment ("a=1 // b"), "a=1 ");
    EXPECT_EQ (stripSfzComment ("a=\"x//y\" // z"), "a=\"x//y\" ");
    EXPECT_EQ (stripSfzComment ("a='x//y'"), "a='x");
    EXPECT_EQ (stripSfzComment ("a=1 /* b */"), "a=1 /* b */");
}

TEST (SfzReader, NoteNamesAndNumbers)
{
    struct Case { const char* text; int key; };
    // C4 is 60, so a note is (octave + 1) * 12 + semitone: d#4 = 60 + 3 = 63, Bb3 = 48 + 10 = 58.
    // A bare "C" counts as octave 0, giving 12. Results clamp to 0..127, unreadable text gives 0,
    // and empty text gives 60.
    const Case cases[] = {
        { "C4", 60 }, { "d#4", 63 }, { "Bb3", 58 }, { "A4", 69 }, { "C-1", 0 }, { "C", 12 },
        { "200", 127 }, { "-5", 0 }, { "X", 0 }, { "", 60 }, { " 64 ", 64 }, { "c#-1", 1 },
        { "G9", 127 }, { "C99999999999", 127 }, { "99999999999", 127 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseSfzNoteValue (c.text), c.key) << c.text;
}

TEST (SfzReader, IntegersSaturateInsteadOfOverflowing)
{
    // Only leading digits count, with an optional sign, and out-of-range values stop at the int
    // limits instead of wrapping.
    EXPECT_EQ (parseSfzInt ("42abc"), 42);
    EXPECT_EQ (parseSfzInt ("-7"), -7);
    EXPECT_EQ (parseSfzInt ("+7"), 7);
    EXPECT_EQ (parseSfzInt ("abc"), 0);
    EXPECT_EQ (parseSfzInt (""), 0);
    EXPECT_EQ (parseSfzInt ("99999999999999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ (parseSfzInt ("-99999999999999999999"), std::numeric_limits<int>::min());
}

TEST_F (SfzReaderTest, OpcodeTable)
{
    // With lokey 0 and hikey 127 the default key centre is the truncated midpoint, (0 + 127) / 2 =
    // 63, as (10 + 20) / 2 = 15 shows below.
    const auto defaults = region ("");
    EXPECT_EQ (defaults.lokey, 0);
    EXPECT_EQ (defaults.hikey, 127);
    EXPECT_EQ (defaults.pitchKeycenter, 63);
    EXPECT_EQ (defaults.lovel, 1);
    EXPECT_EQ (defaults.hivel, 127);
    EXPECT_EQ (defaults.end, -1);
    EXPECT_FLOAT_EQ (defaults.ampegAttack, 0.005f);
    EXPECT_FLOAT_EQ (defaults.ampegRelease, 0.05f);
    EXPECT_FLOAT_EQ (defaults.ampegSustain, 1.0f);
    EXPECT_FLOAT_EQ (defaults.pitchKeytrack, 100.0f);
    EXPECT_EQ (defaults.loopMode, sfzNoLoop);

    // Key centre rules, including a range given upside down.
    const auto keyWins = region ("key=60 lokey=10 hikey=20");
    // key= overrides both range ends and the centre whatever order they appear in. A reversed
    // range keeps both ends as written, and its centre is lokey.
    EXPECT_EQ (keyWins.lokey, 60);
    EXPECT_EQ (keyWins.hikey, 60);
    EXPECT_EQ (keyWins.pitchKeycenter, 60);
    EXPECT_EQ (region ("lokey=10 hikey=20").pitchKeycenter, 15);
    const auto upsideDown = region ("hikey=10 lokey=20");
    EXPECT_EQ (upsideDown.lokey, 20);
    EXPECT_EQ (upsideDown.hikey, 10);
    EXPECT_EQ (upsideDown.pitchKeycenter, 20);
    // root_key beats key, pitch_keycenter beats root_key, and c5 reads as 72.
    EXPECT_EQ (region ("key=60 root_key=48").pitchKeycenter, 48);
    EXPECT_EQ (region ("root_key=48 pitch_keycenter=c5").pitchKeycenter, 72);

    // Present but empty values are not defaults.
    EXPECT_EQ (region ("lokey=").lokey, 60);
    EXPECT_FLOAT_EQ (region ("ampeg_release=").ampegRelease, 0.001f);
    EXPECT_FLOAT_EQ (region ("pitch_keytrack=").pitchKeytrack, 0.0f);
    EXPECT_FLOAT_EQ (region ("ampeg_sustain=").ampegSustain, 0.0f);

    // A pan of magnitude up to 1 is kept as is, 50 reads as 0.5, and -300 clamps to -1.
    EXPECT_FLOAT_EQ (region ("pan=50").pan, 0.5f);
    EXPECT_FLOAT_EQ (region ("pan=-0.5").pan, -0.5f);
    EXPECT_FLOAT_EQ (region ("pan=1").pan, 1.0f);
    EXPECT_FLOAT_EQ (region ("pan=-300").pan, -1.0f);

    // The random range is clamped to 0..1, and a hirand below lorand is raised to lorand.
    EXPECT_FLOAT_EQ (region ("lorand=0.5 hirand=0.2").hirand, 0.5f);
    EXPECT_FLOAT_EQ (region ("lorand=-1 hirand=3").lorand, 0.0f);
    EXPECT_FLOAT_EQ (region ("lorand=-1 hirand=3").hirand, 1.0f);

    // lovel is clamped to 1..127 and hivel is raised to lovel. offset is floored at 0, but end
    // keeps a negative value. Negative group numbers become 0.
    EXPECT_EQ (region ("lovel=0").lovel, 1);
    EXPECT_EQ (region ("lovel=300").lovel, 127);
    EXPECT_EQ (region ("lovel=50 hivel=20").hivel, 50);
    EXPECT_EQ (region ("offset=-20").offset, 0);
    EXPECT_EQ (region ("end=-20").end, -20);
    EXPECT_EQ (region ("group=-2 off_by=-1 seq_length=-3 seq_position=-4").group, 0);
    EXPECT_EQ (region ("seq_length=4 seq_position=2").seqPosition, 2);

    // volume is in decibels and stored as gain: 10^(-6/20) ≈ 0.501187. ampeg_sustain is a
    // percentage, and a negative attack becomes 0.
    EXPECT_NEAR (region ("volume=-6").volumeGain, 0.501187f, 1e-5f);
    EXPECT_FLOAT_EQ (region ("ampeg_sustain=50").ampegSustain, 0.5f);
    EXPECT_FLOAT_EQ (region ("ampeg_attack=-1").ampegAttack, 0.0f);

    // loop_mode and trigger values are matched without regard to letter case.
    EXPECT_EQ (region ("loop_mode=Loop_Sustain").loopMode, sfzLoopSustain);
    EXPECT_EQ (region ("loop_mode=loop_continuous").loopMode, sfzLoopContinuous);
    EXPECT_EQ (region ("loop_mode=one_shot").loopMode, sfzOneShot);
    EXPECT_EQ (region ("loop_mode=no_loop").loopMode, sfzNoLoop);
    EXPECT_TRUE (region ("trigger=RELEASE").releaseTrigger);
    EXPECT_FALSE (region ("trigger=attack").releaseTrigger);
}

TEST_F (SfzReaderTest, NonFiniteAndHugeValuesAreClampedAtParseTime)
{
    const auto r = region ("volume=1e999 tune=-1e40 transpose=99999999999 pitch_keytrack=inf "
                           "amp_veltrack=1e30 ampeg_attack=1e39 ampeg_decay=nan ampeg_release=1e99 "
                           "lorand=nan hirand=nan offset=99999999999 end=-99999999999 pan=1e999");
    // Infinity, NaN and values far beyond any real setting all end up finite, each kept within its
    // opcode's range, and integer opcodes saturate at the int limits.
    for (const float value : { r.volumeGain, r.tune, r.pitchKeytrack, r.ampVeltrack, r.ampegAttack,
                               r.ampegDecay, r.ampegRelease, r.lorand, r.hirand, r.pan })
        EXPECT_TRUE (std::isfinite (value));

    EXPECT_LE (r.volumeGain, 1000.0f);
    EXPECT_LE (std::abs (r.tune), 9600.0f);
    EXPECT_EQ (r.transpose, 127);
    EXPECT_LE (std::abs (r.pitchKeytrack), 1200.0f);
    EXPECT_LE (r.ampegAttack, 100.0f);
    EXPECT_LE (r.ampegRelease, 100.0f);
    EXPECT_EQ (r.offset, std::numeric_limits<int>::max());
    EXPECT_EQ (r.end, std::numeric_limits<int>::min());
    // A huge negative volume stops at the -144 dB floor, a gain of 10^(-7.2).
    EXPECT_FLOAT_EQ (region ("volume=-1e999").volumeGain, std::pow (10.0f, -144.0f / 20.0f));
}

TEST_F (SfzReaderTest, NumbersReadWithDefinedResultsForAnyExponent)
{
    // Read through "tune", whose range is -9600..9600 cents. A long exponent once made the
    // framework's number reading overflow an int.
    const juce::String tiny = "0." + juce::String::repeatedString ("0", 400) + "1";
    // Four-hundred-digit mantissas test number reading without any exponent. The cases also show
    // that reading stops at the first character that cannot continue a number ("12.5abc" gives
    // 12.5, "1,5" gives 1, "1e" gives 1). inf, nan and hex read as 0.
    const juce::String large = "1" + juce::String::repeatedString ("0", 400);
    const struct { juce::String text; float tune; } cases[] = {
        { "1e9999999999", 9600.0f }, { "-1e9999999999", -9600.0f }, { "1e-9999999999", 0.0f },
        { "1e99999999999999999999999", 9600.0f }, { tiny, 0.0f }, { large, 9600.0f }, { "-" + large, -9600.0f },
        { "12.5abc", 12.5f }, { "+3", 3.0f }, { ".5", 0.5f }, { "5.", 5.0f }, { "1e", 1.0f }, { "1e+2", 100.0f },
        { "2E-1", 0.2f }, { "1,5", 1.0f }, { "-", 0.0f }, { "abc", 0.0f }, { "inf", 0.0f }, { "nan", 0.0f },
        { "0x1A", 0.0f }, { "-0", 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (region ("tune=" + c.text).tune, c.tune) << c.text;
}

TEST (SfzReader, TokensAndCommentsKeepTextBeyondAscii)
{
    // Characters beyond ASCII, given as UTF-8, must pass through tokens and comment stripping
    // unchanged, including inside headers and quoted values.
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    EXPECT_EQ (tokenizeSfzLine (utf8 ("sample=Fl\xc3\xbcgel C4.wav lovel=10 <r\xc3\xa9gion> x=\xe2\x82\xac")),
               juce::StringArray (std::initializer_list<juce::String> { utf8 ("sample=Fl\xc3\xbcgel C4.wav"), "lovel=10",
                                                                       utf8 ("<r\xc3\xa9gion>"), utf8 ("x=\xe2\x82\xac") }));
    EXPECT_EQ (stripSfzComment (utf8 ("\xc3\xa9=\"\xc3\xbc//\" // \xc3\xa9")), utf8 ("\xc3\xa9=\"\xc3\xbc//\" "));
}

TEST_F (SfzReaderTest, SampleNamesWithSpacesQuotedOrNot)
{
    // The same file must be found whether its spaced name is quoted or bare.
    touch ("Grand Piano C4.wav");
    for (const char* line : { "<region> sample=Grand Piano C4.wav lovel=10",
                              "<region> sample=\"Grand Piano C4.wav\" lovel=10" })
    {
        SfzParseResult result;
        juce::String error;
        ASSERT_TRUE (parse (line, result, error)) << error;
        ASSERT_EQ (result.regions.size(), 1u);
        EXPECT_EQ (result.regions[0].samplePath, folder().getChildFile ("Grand Piano C4.wav").getFullPathName());
        EXPECT_EQ (result.regions[0].lovel, 10);
    }
}

TEST_F (SfzReaderTest, OpcodesInheritDownwardsAndHeadersClearTheirLevels)
{
    touch ("s.wav");
    SfzTextBuilder sfz;
    sfz.line ("lovel=99") // before any header: dropped
       .header ("control").opcode ("volume", "-6")
       .header ("global").opcode ("hivel", "100")
       .header ("group").opcode ("lovel", "64")
       .region ("sample=s.wav")                  // 0: lovel 64, hivel 100, volume -6
       .header ("curve").opcode ("lovel", "5")   // closes region 0, opcode dropped
       .header ("group")
       .region ("sample=s.wav")                  // 1: group cleared, global kept
       .header ("global")
       .region ("sample=s.wav hivel=90")         // 2: global cleared, control kept
       .header ("control").opcode ("transpose", "2") // a second control adds to the first
       .region ("sample=s.wav")
       .header ("master").opcode ("tune", "10")
       .header ("group").opcode ("tune", "20")
       .region ("sample=s.wav tune=30")          // region wins
       .region ("sample=s.wav");                 // group wins over master

    SfzParseResult result;
    juce::String error;
    ASSERT_TRUE (parse (sfz.text(), result, error)) << error;
    ASSERT_EQ (result.regions.size(), 6u);

    const float minus6 = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_EQ (result.regions[0].lovel, 64);
    EXPECT_EQ (result.regions[0].hivel, 100);
    EXPECT_FLOAT_EQ (result.regions[0].volumeGain, minus6);
    // The second <group> cleared the group's lovel, so region 1 is back at the default 1, while
    // the global hivel 100 still holds.
    EXPECT_EQ (result.regions[1].lovel, 1);
    EXPECT_EQ (result.regions[1].hivel, 100);
    EXPECT_EQ (result.regions[2].hivel, 90);
    EXPECT_FLOAT_EQ (result.regions[2].volumeGain, minus6);
    EXPECT_EQ (result.regions[3].transpose, 2);
    EXPECT_FLOAT_EQ (result.regions[3].volumeGain, minus6);
    EXPECT_FLOAT_EQ (result.regions[4].tune, 30.0f);
    EXPECT_FLOAT_EQ (result.regions[5].tune, 20.0f);
    // The instrument name is the top file's name without its extension.
    EXPECT_EQ (result.name, "main");
}

TEST_F (SfzReaderTest, OpcodeWithSpacesAroundTheEqualsSignHasNoEffect)
{
    touch ("s.wav");
    SfzParseResult result;
    juce::String error;
    ASSERT_TRUE (parse ("<region> volume = 3 sample=s.wav", result, error)) << error;
    ASSERT_EQ (result.regions.size(), 1u);
    // The spaced opcode yields only a nameless token, so volume stays at gain 1 and the sample
    // opcode after it is still read.
    EXPECT_FLOAT_EQ (result.regions[0].volumeGain, 1.0f);
}

TEST_F (SfzReaderTest, UnknownHeaderClosesTheOpenRegionAndDropsItsOpcodes)
{
    touch ("s.wav");
    SfzParseResult result;
    juce::String error;
    ASSERT_TRUE (parse ("<region> sample=s.wav\n<effect> lovel=50\n", result, error)) << error;
    ASSERT_EQ (result.regions.size(), 1u);
    // The lovel under <effect> is not applied to the region that header closed.
    EXPECT_EQ (result.regions[0].lovel, 1);
}

TEST_F (SfzReaderTest, IncludesReadEachFileOnceAndResolveSamplesBesideTheTopFile)
{
    touch ("a.wav");
    touch ("b.wav");
    // No inst/part.sfz is written, so the self-include in sub/part.sfz must reach that same file.
    // Together with shared.sfz including sub/part.sfz again, this makes a cycle that once-only
    // reading must cut.
    writeSfz ("sub/part.sfz", "#include \"part.sfz\"\n<region> sample=a.wav\n#include \"../shared.sfz\"\n");
    writeSfz ("shared.sfz", "<region> sample=b.wav\n#INCLUDE \"sub/part.sfz\"\n");

    SfzTextBuilder main;
    // The same two files are named again with single quotes, mixed-case #Include and a backslash,
    // and each must still count as one file already read.
    main.include ("sub/part.sfz").line ("  #Include 'shared.sfz'").include ("sub\\part.sfz");

    SfzParseResult result;
    juce::String error;
    ASSERT_TRUE (parse (main.text(), result, error)) << error;

    ASSERT_EQ (result.regions.size(), 2u); // each file's lines once, at the first place
    // a.wav is named inside sub/part.sfz yet resolves in inst, the top file's folder.
    EXPECT_EQ (result.regions[0].samplePath, folder().getChildFile ("a.wav").getFullPathName());
    EXPECT_EQ (result.regions[1].samplePath, folder().getChildFile ("b.wav").getFullPathName());

    const std::vector<juce::String> expected {
        folder().getChildFile ("main.sfz").getFullPathName(),
        folder().getChildFile ("sub/part.sfz").getFullPathName(),
        folder().getChildFile ("shared.sfz").getFullPathName(),
        folder().getChildFile ("a.wav").getFullPathName(),
        folder().getChildFile ("b.wav").getFullPathName(),
    };
    // The SFZ files come first, in the order each was first reached, followed by the samples.
    EXPECT_EQ (result.requiredFiles, expected);
}

TEST_F (SfzReaderTest, RequiredFilesListEachSampleOnceAfterTheSfzFiles)
{
    touch ("x.wav");
    touch ("y.flac");
    writeSfz ("inc.sfz", "<region> sample=x.wav");
    SfzParseResult result;
    juce::String error;
    // y.flac and ./y.flac are the same file, and x.wav is named twice, so each is listed once. All
    // four regions are kept.
    ASSERT_TRUE (parse ("<region> sample=y.flac\n<region> sample=x.wav\n#include \"inc.sfz\"\n<region> sample=./y.flac\n",
                        result, error)) << error;
    const std::vector<juce::String> expected {
        folder().getChildFile ("main.sfz").getFullPathName(),
        folder().getChildFile ("inc.sfz").getFullPathName(),
        folder().getChildFile ("y.flac").getFullPathName(),
        folder().getChildFile ("x.wav").getFullPathName(),
    };
    EXPECT_EQ (result.requiredFiles, expected);
    EXPECT_EQ (result.regions.size(), 4u);
}

TEST_F (SfzReaderTest, DefaultPathJoinsTheTopFolderAndTheSampleName)
{
    touch ("Samples/Piano/c4.wav");
    // default_path is joined to the top folder even when written with backslashes and a trailing
    // separator, and the sample name is appended to it.
    const auto r = region ("default_path=Samples\\Piano\\ sample=c4.wav");
    EXPECT_EQ (r.samplePath, folder().getChildFile ("Samples/Piano/c4.wav").getFullPathName());

    SfzParseResult result;
    juce::String error;
    // default_path under <control> must also reach regions and resolve "Piano/c4.wav".
    ASSERT_TRUE (parse ("<control> default_path=Samples/\n<region> sample=Piano/c4.wav", result, error)) << error;
}

TEST_F (SfzReaderTest, PathsWrittenInAnotherLetterCaseAreFound)
{
    const auto sample = touch ("Samples/Piano C4.WAV");
    // The include and the sample are written in lower case with backslashes. The paths reported
    // are the files' real on-disk names, such as "Parts/Keys.sfz".
    writeSfz ("Parts/Keys.sfz", "<region> sample=samples\\piano c4.wav");

    SfzParseResult result;
    juce::String error;
    ASSERT_TRUE (parse ("#include \"parts/KEYS.SFZ\"", result, error)) << error;
    ASSERT_EQ (result.regions.size(), 1u);
    EXPECT_EQ (result.regions[0].samplePath, sample.getFullPathName());
    EXPECT_EQ (result.requiredFiles[1], folder().getChildFile ("Parts/Keys.sfz").getFullPathName());
}

TEST_F (SfzReaderTest, ErrorMessages)
{
    SfzParseResult result;
    juce::String error;

    // A missing file, a directory and a default-constructed File all give the same message.
    EXPECT_FALSE (parseSfzFile (folder().getChildFile ("none.sfz"), result, error));
    EXPECT_EQ (error, "The selected SFZ file does not exist.");
    folder().getChildFile ("dir.sfz").createDirectory();
    EXPECT_FALSE (parseSfzFile (folder().getChildFile ("dir.sfz"), result, error));
    EXPECT_EQ (error, "The selected SFZ file does not exist.");
    EXPECT_FALSE (parseSfzFile (juce::File(), result, error));
    EXPECT_EQ (error, "The selected SFZ file does not exist.");

    // An empty top file and an empty included file report the same message.
    EXPECT_EQ (failure (""), "The selected SFZ file is empty.");
    writeSfz ("empty.sfz", "");
    EXPECT_EQ (failure ("#include \"empty.sfz\""), "The selected SFZ file is empty.");
    EXPECT_EQ (failure ("#include \"gone.sfz\""), "The file gone.sfz included by main.sfz could not be found.");
    // No variables are substituted: the message shows the name as written.
    EXPECT_EQ (failure ("#include \"$dir/piano.sfz\""), "The file $dir/piano.sfz included by main.sfz could not be found.");
    writeSfz ("parts/holder.sfz", "#include \"parts/$gone.sfz\"");
    EXPECT_EQ (failure ("#include \"parts/holder.sfz\""), "The file parts/$gone.sfz included by holder.sfz could not be found.");
    EXPECT_EQ (failure ("#include"), "Encountered an empty #include in main.sfz.");
    writeSfz ("holder.sfz", "#include \"\"");
    EXPECT_EQ (failure ("#include \"holder.sfz\""), "Encountered an empty #include in holder.sfz.");

    // A missing sample is reported with its full resolved path.
    EXPECT_EQ (failure ("<region> sample=missing.wav"),
               "Missing sample referenced by main.sfz: " + folder().getChildFile ("missing.wav").getFullPathName());
    touch ("piano.sf2");
    EXPECT_EQ (failure ("<region> sample=piano.sf2"), "Unsupported sample format in main.sfz: piano.sf2");
    EXPECT_EQ (failure ("<region> sample="), "The SFZ contains no playable regions.");
    // The sample here is set at group level with no region after it, so no region uses x.wav. The
    // failure is the lack of playable regions, not a missing sample.
    EXPECT_EQ (failure ("<region> lokey=3\n<group> sample=x.wav"), "The SFZ contains no playable regions.");

    touch ("piano.WAV");
    // A capitalised ".WAV" extension is accepted.
    EXPECT_TRUE (parse ("<region> sample=piano.WAV", result, error));
    EXPECT_EQ (error, "");
}

TEST_F (SfzReaderTest, SymlinkIncludeLoopEndsAtTheDepthCap)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "needs a symbolic link to a folder";
   #else
    touch ("s.wav");
    writeSfz ("loop/x.sfz", "<region> sample=s.wav\n#include \"again/x.sfz\"\n");
    // "again" points back at "loop", so x.sfz keeps including itself through ever longer paths.
    ASSERT_TRUE (folder().getChildFile ("loop").createSymbolicLink (folder().getChildFile ("loop/again"), true));

    // Every level is a new path text, so only a depth limit (or the system's own limit
    // on symbolic links in one path) ends this.
    const auto error = failure ("#include \"loop/x.sfz\"");
    EXPECT_TRUE (error == "Encountered a #include nested too deeply in x.sfz."
                 || error == "The file again/x.sfz included by x.sfz could not be found.") << error;
   #endif
}

TEST_F (SfzReaderTest, IncludeChainDeeperThanTheCapFails)
{
    touch ("s.wav");
    // The chain f1 to f(cap + 2) goes one step past the cap. The error names f(cap + 1), the file
    // whose #include goes too deep.
    const int files = maxSfzIncludeDepth + 2;
    for (int i = 1; i < files; ++i)
        writeSfz ("f" + juce::String (i) + ".sfz", "<region> sample=s.wav\n#include \"f" + juce::String (i + 1) + ".sfz\"");
    writeSfz ("f" + juce::String (files) + ".sfz", "<region> sample=s.wav");

    EXPECT_EQ (failure ("#include \"f1.sfz\""),
               "Encountered a #include nested too deeply in f" + juce::String (maxSfzIncludeDepth + 1) + ".sfz.");

    // Exactly at the cap still loads.
    writeSfz ("f" + juce::String (maxSfzIncludeDepth) + ".sfz", "<region> sample=s.wav");
    SfzParseResult result;
    juce::String error;
    EXPECT_TRUE (parse ("#include \"f1.sfz\"", result, error)) << error;
    EXPECT_EQ (result.regions.size(), (size_t) maxSfzIncludeDepth);
}
