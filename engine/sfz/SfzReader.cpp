/*
 * Reads SFZ text into region specs in two passes. loadSfzLines reads the top file and puts each
 * #include file's lines where its directive stood, depth first, into one list. parseSfzFile then
 * tokenizes each line and stores opcodes in the map of the current header level. At each later
 * header, and at the end of the text, it builds the open region from its region, group, master,
 * global and control maps. buildSfzRegion resolves and checks the sample and clamps every opcode.
 * A ParseContext carries the shared state and polls the stop callback throughout.
 */
#include "engine/sfz/SfzReader.h"

#include "common/DebugLog.h"
#include "common/Platform.h"
#include "engine/sfz/CaseInsensitivePath.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
    using OpcodeMap = std::unordered_map<std::string, juce::String>;
    using PathSet = std::unordered_set<std::string>;

    // Ranges that keep every value finite and the voice maths sane. A text reader faces
    // untrusted files: "volume=1e999" must not become an infinite gain.
    constexpr float maxEnvelopeSeconds = 100.0f;
    constexpr float minVolumeDb = -144.0f, maxVolumeDb = 48.0f;
    // 9600 cents is eight octaves either way.
    constexpr float maxTuneCents = 9600.0f;
    constexpr float maxPitchKeytrackCents = 1200.0f;
    constexpr float maxAmpVeltrackPercent = 100.0f;
    constexpr int maxTransposeSemitones = 127;

    // State of one parse. result, error and stop are references, so they must outlive the context.
    // visited stops a file from being read twice, requiredSet keeps requiredFiles free of
    // duplicates, and lines collects the flattened text of every file.
    struct ParseContext
    {
        juce::File topFile;
        SfzParseResult& result;
        PathSet visited;
        PathSet requiredSet;
        juce::StringArray lines;
        juce::String& error;
        const std::function<bool()>& stop;
        unsigned int steps = 0;

        // Asked every few lines and regions: a region's sample is looked up on disk, which
        // for thousands of them takes long enough that a newer request must not wait.
        bool stopAsked (bool now = false)
        {
            // Unless now is true, stop is called only on every 16th call, when the incremented
            // counter is a multiple of 16 (16, 32, ...). An empty stop never ends the parse.
            if (! stop || (! now && (++steps & 15u) != 0))
                return false;
            if (! stop())
                return false;
            // Clearing error makes a stopped parse fail with an empty message, which callers take
            // as stopped rather than broken.
            error.clear();
            return true;
        }
    };

    // The key is the path text as given. The same file reached through another spelling, such as a
    // symbolic link, gets a new key, and the depth limit then ends the nesting.
    std::string toKey (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    juce::String nameAfterLastBackslash (const juce::String& path)
    {
        // When there is no backslash, the whole string comes back.
        return path.fromLastOccurrenceOf ("\\", false, false);
    }

    void addRequiredFile (ParseContext& context, const juce::String& path)
    {
        // Only the first insertion of a path appends it, so first-seen order is kept: two regions
        // sharing one sample list it once.
        if (context.requiredSet.insert (path.toStdString()).second)
            context.result.requiredFiles.push_back (path);
    }

    bool isWhite (juce::juce_wchar c) noexcept
    {
        return juce::CharacterFunctions::isWhitespace (c);
    }

    bool isNameChar (juce::juce_wchar c) noexcept
    {
        // With '$' counted, a word such as "$name=" also ends an unquoted value.
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '$';
    }

    // A line's characters decoded once. The framework's UTF-8 string finds a character by
    // walking from its start, so indexing it character by character would take time in
    // the square of the line's length.
    class DecodedLine
    {
    public:
        explicit DecodedLine (const juce::String& text)
        {
            // The UTF-8 byte count is at least the character count, so the loop never reallocates.
            chars.reserve (text.getNumBytesAsUTF8());
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                chars.push_back (p.getAndAdvance());
        }

        int length() const noexcept { return (int) chars.size(); }
        juce::juce_wchar operator[] (int i) const noexcept { return chars[(size_t) i]; }

        // The first c at or after from, or -1.
        int find (int from, juce::juce_wchar c) const noexcept
        {
            for (int i = from; i < length(); ++i)
                if (chars[(size_t) i] == c)
                    return i;
            return -1;
        }

        juce::String slice (int from, int to) const
        {
            if (from >= to)
                return {};
            // Characters from and up to but not including to. An empty or reversed range gives an
            // empty string.
            return juce::String (juce::CharPointer_UTF32 (chars.data() + from), juce::CharPointer_UTF32 (chars.data() + to));
        }

    private:
        std::vector<juce::juce_wchar> chars;
    };

    // Whether line[pos] starts a header or a "name=": the place where an unquoted value ends.
    bool startsHeaderOrOpcode (const DecodedLine& line, int pos) noexcept
    {
        const int length = line.length();
        if (pos >= length)
            return false;
        if (line[pos] == '<')
            return true;
        int i = pos;
        while (i < length && isNameChar (line[i]))
            ++i;
        // The name must be non-empty and be followed directly by '=': "lokey=" counts, but "=5"
        // and "lokey =" do not.
        return i > pos && i < length && line[i] == '=';
    }

    // The decimal number at the start of text (white space, a sign, digits with a point,
    // an exponent), 0 when there is none. A magnitude beyond the float range gives an
    // infinity, one below it 0: defined results for any exponent, left to the callers'
    // clamps. (The framework's reading overflows an int on a long exponent.)
    float readSfzNumber (const juce::String& text)
    {
        const auto utf8 = text.toRawUTF8();
        const char* p = utf8;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            ++p;

        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        // The number's extent, and its decimal magnitude for results out of range.
        const char* const start = p;
        // magnitude estimates the decimal exponent so that an out-of-range result can be given a
        // direction. Each integer digit after leading zeros adds 1, each leading zero after the
        // point subtracts 1, and the exponent is added. "12e400" gives 2 + 400 = 402, an infinity;
        // "0.001e-50" gives -2 - 50 = -52, which gives 0.
        long long magnitude = 0;
        bool significant = false;
        while (*p >= '0' && *p <= '9')
        {
            significant = significant || *p != '0';
            magnitude += significant ? 1 : 0;
            ++p;
        }
        const bool integerDigits = p > start;
        bool fractionDigits = false;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
            {
                if (! significant && *p == '0')
                    --magnitude;
                significant = significant || *p != '0';
                fractionDigits = true;
                ++p;
            }
        }
        // Text such as "." or "-" alone holds no digits and reads as 0.
        if (! integerDigits && ! fractionDigits)
            return 0.0f;

        if (*p == 'e' || *p == 'E')
        {
            const char* q = p + 1;
            const bool negativeExponent = *q == '-';
            if (*q == '-' || *q == '+')
                ++q;
            // An 'e' with no digits after it is left outside the number, so "5e" and "5e+" read as
            // 5.
            if (*q >= '0' && *q <= '9')
            {
                long long exponent = 0;
                for (; *q >= '0' && *q <= '9'; ++q)
                    exponent = std::min (exponent * 10 + (*q - '0'), 1000000000LL);
                magnitude += negativeExponent ? -exponent : exponent;
                p = q;
            }
        }

        double value = 0.0;
        // Only the unsigned digits from start to p are converted; the sign is applied at the end.
        const auto [end, ec] = std::from_chars (start, p, value, std::chars_format::general);
        juce::ignoreUnused (end);

        if (ec == std::errc::result_out_of_range)
            value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        else if (ec != std::errc())
            value = 0.0;

        // A double above the float range becomes an infinity before the cast, e.g. 1e300 turns
        // into an infinity that the callers clamp.
        if (value > (double) std::numeric_limits<float>::max())
            value = std::numeric_limits<double>::infinity();

        return (float) (negative ? -value : value);
    }

    bool loadSfzLines (ParseContext& context, const juce::File& file, int depth)
    {
        // A file already read gives back success with no lines added, so a file included twice
        // contributes its lines only once, and a file including itself stops here.
        if (context.visited.count (toKey (file)) != 0)
            return true;

        // Depth is checked before the file is marked visited. The top file has depth 0.
        if (depth > maxSfzIncludeDepth)
        {
            context.error = "Encountered a #include nested too deeply in " + file.getFileName() + ".";
            return false;
        }

        context.visited.insert (toKey (file));

        // Every file asks stop at once, without the every-16th-call counter.
        if (context.stopAsked (true))
            return false;

        if (! platform::isRegularFile (file))
        {
            context.error = "The selected SFZ file does not exist.";
            return false;
        }

        // Each .sfz is recorded before the files it includes, giving the order that requiredFiles
        // promises.
        addRequiredFile (context, file.getFullPathName());

        const auto text = file.loadFileAsString();
        if (text.isEmpty())
        {
            // An empty included file also fails the whole parse with this message.
            context.error = "The selected SFZ file is empty.";
            return false;
        }

        juce::StringArray fileLines;
        fileLines.addLines (text);

        // Lines other than #include go in unchanged, comments and all, in file order. An included
        // file's lines therefore take the place of its directive and belong to the header level in
        // force there.
        for (const auto& line : fileLines)
        {
            const auto stripped = stripSfzComment (line).trim();
            if (! stripped.startsWithIgnoreCase ("#include"))
            {
                context.lines.add (line);
                continue;
            }

            // The directive is found ignoring case, and surrounding quotes are removed: `#include
            // "env/common.sfz"` gives env/common.sfz.
            const auto includeText = stripped.fromFirstOccurrenceOf ("#include", false, true)
                                         .trim().unquoted().trim();
            if (includeText.isEmpty())
            {
                context.error = "Encountered an empty #include in "
                                + nameAfterLastBackslash (file.getFileName()) + ".";
                return false;
            }

            // Named as written, so that an unexpanded "$" variable shows in the message.
            const auto included = resolveSfzSamplePath (file, {}, includeText);
            // Includes are resolved against the including file's folder, with no default_path.
            if (! platform::isRegularFile (included))
            {
                context.error = "The file " + includeText + " included by "
                                + nameAfterLastBackslash (file.getFileName()) + " could not be found.";
                return false;
            }

            if (! loadSfzLines (context, included, depth + 1))
                return false;
        }
        return true;
    }

    // The opcodes a region sees: its own, then those of its group, master, global and
    // control levels, the first found winning. Looked up through the levels instead of
    // copied into each region, so a long block of opcodes above many regions costs
    // nothing per region.
    struct RegionOpcodes
    {
        // parseSfzFile fills these in the order region, group, master, global, control. Each
        // pointer must be non-null. The maps are cleared and refilled at each header, so a region
        // has to be built before the next header changes them.
        const OpcodeMap* levels[5];
    };

    const juce::String* findSfzOpcode (const RegionOpcodes& opcodes, const char* name)
    {
        for (const auto* map : opcodes.levels)
        {
            const auto it = map->find (name);
            if (it != map->end())
                return &it->second;
        }
        return nullptr;
    }

    // Absent: the default. Present: the number the text starts with (0 for text that is
    // no number, or nothing); infinities are left for the caller's clamp, so "-1e999" dB
    // is as quiet as the range allows.
    float getSfzFloat (const RegionOpcodes& map, const char* name, float defaultValue)
    {
        if (const auto* value = findSfzOpcode (map, name))
            return readSfzNumber (*value);
        return defaultValue;
    }

    int getSfzInt (const RegionOpcodes& map, const char* name, int defaultValue)
    {
        // parseSfzInt reads only the leading integer and saturates, e.g. "12.7" gives 12.
        if (const auto* value = findSfzOpcode (map, name))
            return parseSfzInt (value->trim());
        return defaultValue;
    }

    bool buildSfzRegion (ParseContext& context, const RegionOpcodes& map)
    {
        // A region with no sample, or a blank one, is skipped without error.
        const auto* sample = findSfzOpcode (map, "sample");
        if (sample == nullptr || sample->trim().isEmpty())
            return true;

        const auto* defaultPathValue = findSfzOpcode (map, "default_path");
        const auto defaultPath = defaultPathValue != nullptr ? *defaultPathValue : juce::String();

        // Samples are resolved against the top file's folder, even when the region came from an
        // included file. default_path is looked up through the levels like any other opcode.
        const auto path = resolveSfzSamplePath (context.topFile, defaultPath, *sample);
        const auto sfzName = context.topFile.getFileName();

        if (! platform::isRegularFile (path))
        {
            // Something there that is no file (a folder, a pipe, a link to a device) is
            // named as such: "missing" would send the user looking for a file that exists.
            context.error = (path.exists() ? "The sample referenced by " + sfzName + " is not a regular file: "
                                           : "Missing sample referenced by " + sfzName + ": ")
                          + path.getFullPathName();
            return false;
        }

        if (! path.hasFileExtension (".wav;.aif;.aiff;.flac;.ogg;.mp3"))
        {
            context.error = "Unsupported sample format in " + sfzName + ": " + path.getFileName();
            return false;
        }

        SfzRegionSpec parsedRegion;
        parsedRegion.samplePath = path.getFullPathName();

        const auto* key = findSfzOpcode (map, "key");
        if (key != nullptr)
        {
            // key sets both bounds, and below the key centre too. parseSfzNoteValue already keeps
            // it within 0..127.
            parsedRegion.lokey = parsedRegion.hikey = parseSfzNoteValue (*key);
        }
        else
        {
            if (const auto* lokey = findSfzOpcode (map, "lokey"))
                parsedRegion.lokey = juce::jlimit (0, 127, parseSfzNoteValue (*lokey));
            if (const auto* hikey = findSfzOpcode (map, "hikey"))
                parsedRegion.hikey = juce::jlimit (0, 127, parseSfzNoteValue (*hikey));
        }

        if (const auto* centre = findSfzOpcode (map, "pitch_keycenter"))
            parsedRegion.pitchKeycenter = parseSfzNoteValue (*centre);
        else if (const auto* root = findSfzOpcode (map, "root_key"))
            parsedRegion.pitchKeycenter = parseSfzNoteValue (*root);
        else if (key != nullptr)
            parsedRegion.pitchKeycenter = parsedRegion.lokey;
        else // lokey may exceed hikey: the low bound wins, as no key can match anyway
            parsedRegion.pitchKeycenter = juce::jmax (parsedRegion.lokey, juce::jmin ((parsedRegion.lokey + parsedRegion.hikey) / 2, parsedRegion.hikey));

        const auto lovel = getSfzInt (map, "lovel", 1);
        // Zero or negative lovel becomes 1. hivel is raised to at least lovel: lovel 20 with hivel
        // 10 gives 20..20.
        parsedRegion.lovel = lovel <= 0 ? 1 : juce::jmin (lovel, 127);
        const auto hivel = getSfzInt (map, "hivel", 127);
        parsedRegion.hivel = juce::jmin (juce::jmax (hivel, parsedRegion.lovel), 127);

        parsedRegion.offset = juce::jmax (0, getSfzInt (map, "offset", 0));
        // Negative defaults for end and the loop points pass through; what they mean is set out in
        // SfzRegionSpec.
        parsedRegion.end = getSfzInt (map, "end", -1);
        parsedRegion.loopStart = getSfzInt (map, "loop_start", -1);
        parsedRegion.loopEnd = getSfzInt (map, "loop_end", -1);

        parsedRegion.ampegAttack = juce::jlimit (0.0f, maxEnvelopeSeconds, getSfzFloat (map, "ampeg_attack", 0.005f));
        parsedRegion.ampegDecay = juce::jlimit (0.0f, maxEnvelopeSeconds, getSfzFloat (map, "ampeg_decay", 0.0f));
        // SFZ gives sustain in percent: 50 gives 0.5, and 150 is clamped to 1.
        parsedRegion.ampegSustain = juce::jlimit (0.0f, 1.0f, getSfzFloat (map, "ampeg_sustain", 100.0f) / 100.0f);
        // The release is at least 1 ms, even when the file asks for 0.
        parsedRegion.ampegRelease = juce::jlimit (0.001f, maxEnvelopeSeconds, getSfzFloat (map, "ampeg_release", 0.05f));

        parsedRegion.tune = juce::jlimit (-maxTuneCents, maxTuneCents, getSfzFloat (map, "tune", 0.0f));
        parsedRegion.pitchKeytrack = juce::jlimit (-maxPitchKeytrackCents, maxPitchKeytrackCents,
                                           getSfzFloat (map, "pitch_keytrack", 100.0f));
        parsedRegion.ampVeltrack = juce::jlimit (-maxAmpVeltrackPercent, maxAmpVeltrackPercent,
                                         getSfzFloat (map, "amp_veltrack", 100.0f));

        parsedRegion.lorand = juce::jlimit (0.0f, 1.0f, getSfzFloat (map, "lorand", 0.0f));
        // hirand is kept at or above lorand: lorand 0.6 with hirand 0.3 gives 0.6..0.6.
        parsedRegion.hirand = juce::jlimit (parsedRegion.lorand, 1.0f, getSfzFloat (map, "hirand", 1.0f));

        parsedRegion.transpose = juce::jlimit (-maxTransposeSemitones, maxTransposeSemitones, getSfzInt (map, "transpose", 0));
        parsedRegion.group = juce::jmax (0, getSfzInt (map, "group", 0));
        parsedRegion.offBy = juce::jmax (0, getSfzInt (map, "off_by", 0));
        parsedRegion.seqLength = juce::jmax (0, getSfzInt (map, "seq_length", 0));
        parsedRegion.seqPosition = juce::jmax (0, getSfzInt (map, "seq_position", 0));

        const auto volumeDb = juce::jlimit (minVolumeDb, maxVolumeDb, getSfzFloat (map, "volume", 0.0f));
        // The dB clamp bounds the linear gain: -144 dB gives about 6.3e-8, and 48 dB about 251.
        parsedRegion.volumeGain = juce::jmax (std::pow (10.0f, volumeDb / 20.0f), 0.0f);

        auto pan = getSfzFloat (map, "pan", 0.0f);
        if (std::abs (pan) > 1.0f)
            pan /= 100.0f; // SFZ pan is -100..100; a magnitude of at most 1 is taken as already scaled
        // Worked cases: pan=50 gives 0.5 and pan=-100 gives -1, while pan=1 stays 1, full right.
        // An infinity divided by 100 is still infinite and clamps to ±1.
        parsedRegion.pan = juce::jlimit (-1.0f, 1.0f, pan);

        if (const auto* loopMode = findSfzOpcode (map, "loop_mode"))
        {
            const auto mode = loopMode->trim().toLowerCase();
            // An unknown mode keeps the default, sfzNoLoop.
            if (mode == "one_shot")
                parsedRegion.loopMode = sfzOneShot;
            else if (mode == "loop_continuous")
                parsedRegion.loopMode = sfzLoopContinuous;
            else if (mode == "loop_sustain")
                parsedRegion.loopMode = sfzLoopSustain;
        }

        if (const auto* trigger = findSfzOpcode (map, "trigger"))
            parsedRegion.releaseTrigger = trigger->trim().toLowerCase() == "release";

        context.result.regions.push_back (parsedRegion);
        // Sample paths are added after the .sfz files already listed, in the order the regions are
        // built.
        addRequiredFile (context, parsedRegion.samplePath);
        return true;
    }

    // none covers headers this reader does not know, such as <curve>. Opcodes under them are
    // dropped until the next known header.
    enum class Level { none, control, global, master, group, region };
}

void SfzParseResult::clear()
{
    name.clear();
    regions.clear();
    requiredFiles.clear();
}

juce::String stripSfzComment (const juce::String& line)
{
    bool insideQuotes = false;
    for (auto p = line.getCharPointer(); ! p.isEmpty();)
    {
        const auto here = p;
        const auto c = p.getAndAdvance();
        // Quotes toggle, so sample="a//b.wav" keeps its "//". After an unmatched quote, the rest
        // of the line counts as quoted and is never cut.
        if (c == '"')
            insideQuotes = ! insideQuotes;
        else if (! insideQuotes && c == '/' && *p == '/')
            return juce::String (line.getCharPointer(), here);
    }
    return line;
}

juce::StringArray tokenizeSfzLine (const juce::String& rawLine)
{
    juce::StringArray tokens;
    // The comment is removed and the line trimmed before decoding, so the scan below never sees
    // "//" text or trailing white space.
    const DecodedLine line (stripSfzComment (rawLine).trim());
    const int length = line.length();
    int pos = 0;

    for (;;)
    {
        while (pos < length && isWhite (line[pos]))
            ++pos;
        if (pos >= length)
            break;

        if (line[pos] == '<')
        {
            const auto close = line.find (pos, '>');
            // A '<' without a '>' ends the line: nothing after it becomes a token.
            if (close < 0)
                break;
            tokens.add (line.slice (pos, close + 1));
            pos = close + 1;
            continue;
        }

        const auto wordStart = pos;
        while (pos < length && ! isWhite (line[pos]) && line[pos] != '=')
            ++pos;

        // "foo bar=1" yields only "bar=1". After this continue, pos sits on white space or at the
        // end, so the loop moves on.
        if (pos >= length || line[pos] != '=')
            continue; // a word without "=" carries nothing

        const auto name = line.slice (wordStart, pos).trim();
        ++pos;

        juce::String value;
        if (pos < length && line[pos] == '"')
        {
            const auto close = line.find (pos + 1, '"');
            if (close < 0)
            {
                // An unclosed quote takes the rest of the line as the value.
                value = line.slice (pos + 1, length);
                pos = length;
            }
            else
            {
                value = line.slice (pos + 1, close);
                pos = close + 1;
            }
        }
        else
        {
            // Unquoted values may hold spaces ("Grand Piano C4.wav"): the value ends only
            // at white space followed by a header or by the next "name=".
            const auto valueStart = pos;
            int valueEnd = length;
            // Each run of white space is tested for what follows it. For `sample=Grand Piano
            // C4.wav lokey=60` the space before "Piano" is passed over, and the space before
            // "lokey=" ends the value at "Grand Piano C4.wav".
            for (int i = pos; i < length; ++i)
            {
                if (! isWhite (line[i]))
                    continue;
                int next = i;
                while (next < length && isWhite (line[next]))
                    ++next;
                if (startsHeaderOrOpcode (line, next))
                {
                    valueEnd = i;
                    break;
                }
                // This jumps over the whole run of white space that was just tested.
                i = next - 1;
            }
            value = line.slice (valueStart, valueEnd).trimEnd();
            pos = valueEnd;
        }

        // Rejoined as name=value. The name holds no '=', so parseSfzFile splits at the first '='
        // and any '=' inside the value survives.
        tokens.add (name + "=" + value);
    }
    return tokens;
}

int parseSfzInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    long long value = 0;
    // The limit is one past int's maximum, so "-2147483648" reaches int's minimum exactly. value
    // stays at or below 2^31, so value * 10 cannot overflow: "99999999999" saturates at 2147483648
    // and then clamps to 2147483647.
    constexpr long long limit = static_cast<long long> (std::numeric_limits<int>::max()) + 1;
    while (*p >= '0' && *p <= '9')
    {
        value = std::min (limit, value * 10 + (*p - '0'));
        ++p;
    }

    if (negative)
        value = -value;
    return static_cast<int> (juce::jlimit<long long> (std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max(), value));
}

int parseSfzNoteValue (const juce::String& rawText)
{
    const auto text = rawText.trim();
    if (text.isEmpty())
        return 60;

    // Plain numbers: "60" gives 60 and "200" gives 127. Text such as "+60" misses this test and is
    // read by parseSfzInt in the default branch below.
    if (text.containsOnly ("-0123456789"))
        return juce::jlimit (0, 127, parseSfzInt (text));

    const auto upper = text.toUpperCase();
    int note = 0;
    switch (upper[0])
    {
        case 'C': note = 0; break;
        case 'D': note = 2; break;
        case 'E': note = 4; break;
        case 'F': note = 5; break;
        case 'G': note = 7; break;
        case 'A': note = 9; break;
        case 'B': note = 11; break;
        // Text that starts with no note letter is read as an integer: "60.5" gives 60.
        default: return juce::jlimit (0, 127, parseSfzInt (text));
    }

    int octaveStart = 1;
    if (upper.length() >= 2)
    {
        if (upper[1] == '#')
        {
            note += 1;
            octaveStart = 2;
        }
        else if (upper[1] == 'B')
        {
            note -= 1;
            octaveStart = 2;
        }
    }

    // 64-bit so that an absurd octave saturates instead of overflowing.
    const auto key = static_cast<long long> (note) + 12LL * parseSfzInt (upper.substring (octaveStart)) + 12LL;
    return static_cast<int> (juce::jlimit<long long> (0, 127, key));
}

juce::File resolveSfzSamplePath (const juce::File& base, const juce::String& defaultPath, const juce::String& relative)
{
    const auto clean = [] (const juce::String& text)
    { return text.trim().unquoted().replaceCharacter ('\\', '/'); };

    const auto relativeText = clean (relative);
    if (relativeText.isEmpty())
        return {};

    juce::File path;
    if (juce::File::isAbsolutePath (relativeText))
    {
        // An absolute sample path ignores both base and default_path.
        path = juce::File (relativeText);
    }
    else
    {
        path = base.getParentDirectory();
        const auto defaultText = clean (defaultPath);
        if (defaultText.isNotEmpty())
            path = path.getChildFile (defaultText);
        path = path.getChildFile (relativeText);
    }
    // The path is returned after findFileIgnoringCase's case-insensitive lookup.
    return findFileIgnoringCase (path);
}

bool parseSfzFile (const juce::File& sfzFile, SfzParseResult& result, juce::String& error,
                   const std::function<bool()>& stop)
{
    ScopedTimer timer ("parseSfzFile " + sfzFile.getFullPathName());
    result.clear();

    if (! platform::isRegularFile (sfzFile))
    {
        error = "The selected SFZ file does not exist.";
        return false;
    }

    // Both separator kinds are removed and the extension cut: "C:\x\Piano.v2.sfz" gives
    // "Piano.v2". With dot > 0, a name like ".sfz" is kept whole.
    const auto fileName = nameAfterLastBackslash (sfzFile.getFullPathName()).fromLastOccurrenceOf ("/", false, false);
    const auto dot = fileName.lastIndexOfChar ('.');
    result.name = dot > 0 ? fileName.substring (0, dot) : fileName;

    ParseContext context { sfzFile, result, {}, {}, {}, error, stop };
    if (! loadSfzLines (context, sfzFile, 0))
        return false;

    OpcodeMap control, global, master, group, region;
    // These pointers stay valid because the maps are only cleared, never replaced, for the rest of
    // the parse.
    const RegionOpcodes regionOpcodes { { &region, &group, &master, &global, &control } };
    auto level = Level::none;
    bool regionOpen = false;

    for (const auto& line : context.lines)
    {
        if (context.stopAsked())
            return false;

        for (const auto& token : tokenizeSfzLine (line))
        {
            if (token.startsWithChar ('<') && token.endsWithChar ('>'))
            {
                // A region ends at the next header of any kind. It is built here, before the
                // header below clears any map it reads from.
                if (regionOpen)
                {
                    regionOpen = false;
                    if (context.stopAsked() || ! buildSfzRegion (context, regionOpcodes))
                        return false;
                }

                const auto header = token.substring (1, token.length() - 1).trim().toLowerCase();
                // control is never cleared, so control opcodes stay in force to the end of the
                // text. Each other level clears itself and the levels beneath it.
                if (header == "control")
                {
                    level = Level::control;
                }
                else if (header == "global")
                {
                    global.clear();
                    master.clear();
                    group.clear();
                    level = Level::global;
                }
                else if (header == "master")
                {
                    master.clear();
                    group.clear();
                    level = Level::master;
                }
                else if (header == "group")
                {
                    group.clear();
                    level = Level::group;
                }
                else if (header == "region")
                {
                    region.clear();
                    regionOpen = true;
                    level = Level::region;
                }
                else
                {
                    level = Level::none;
                }
                continue;
            }

            const auto equals = token.indexOfChar ('=');
            // Tokens with no name before '=' are ignored.
            if (equals <= 0)
                continue;

            // Names are lowercased, so lookups ignore case, while values keep their case for
            // paths. A repeated opcode at the same level replaces the earlier one.
            const auto name = token.substring (0, equals).trim().toLowerCase().toStdString();
            const auto value = token.substring (equals + 1).trim();
            switch (level)
            {
                case Level::control: control[name] = value; break;
                case Level::global:  global[name] = value; break;
                case Level::master:  master[name] = value; break;
                case Level::group:   group[name] = value; break;
                case Level::region:  region[name] = value; break;
                case Level::none:    break;
            }
        }
    }

    // The last region has no header after it and is closed at the end of the text.
    if (regionOpen && ! buildSfzRegion (context, regionOpcodes))
        return false;

    // Regions without a sample are skipped, so a file holding only such regions fails here.
    if (result.regions.empty())
    {
        error = "The SFZ contains no playable regions.";
        return false;
    }

    error.clear();
    return true;
}
