/*
 * Names banks and presets, falling back on the General MIDI program names. The 128-entry table
 * backs generalMidiName. displayName uses a table name for a bank-0 preset whose normalised own
 * name is a non-empty prefix of that table name. presetLabel puts a bank:program bracket in front
 * of that display name, and presetsInBank filters a list by bank.
 */
#include "plugin/PatchLabels.h"

namespace
{
    // General MIDI Level 1 in program order, without its parentheses; two names carry an
    // underscore and program 7 reads "Clavinet", as instrument files commonly name them.
    const char* const generalMidiNames[128] = {
        "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
        "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavinet",
        "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
        "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
        "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
        "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
        "Acoustic Guitar nylon", "Acoustic Guitar steel", "Electric Guitar jazz", "Electric Guitar clean",
        "Electric Guitar muted", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics",
        "Acoustic Bass", "Electric Bass finger", "Electric Bass pick", "Fretless Bass",
        "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
        "Violin", "Viola", "Cello", "Contrabass",
        "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
        "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2",
        "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
        "Trumpet", "Trombone", "Tuba", "Muted_Trumpet",
        "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
        "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
        "Oboe", "English Horn", "Bassoon", "Clarinet",
        "Piccolo", "Flute", "Recorder", "Pan_Flute",
        "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
        "Lead 1 square", "Lead 2 sawtooth", "Lead 3 calliope", "Lead 4 chiff",
        "Lead 5 charang", "Lead 6 voice", "Lead 7 fifths", "Lead 8 bass lead",
        "Pad 1 new age", "Pad 2 warm", "Pad 3 polysynth", "Pad 4 choir",
        "Pad 5 bowed", "Pad 6 metallic", "Pad 7 halo", "Pad 8 sweep",
        "FX 1 rain", "FX 2 soundtrack", "FX 3 crystal", "FX 4 atmosphere",
        "FX 5 brightness", "FX 6 goblins", "FX 7 echoes", "FX 8 sci-fi",
        "Sitar", "Banjo", "Shamisen", "Koto",
        "Kalimba", "Bag pipe", "Fiddle", "Shanai",
        "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
        "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
        "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
        "Telephone Ring", "Helicopter", "Applause", "Gunshot"
    };
}

namespace patchlabels
{
    juce::String generalMidiName (int program)
    {
        // Checked before indexing because the table has exactly 128 entries; any other program
        // gives an empty string.
        if (program < 0 || program > 127)
            return {};

        return generalMidiNames[program];
    }

    juce::String normalisePresetName (const juce::String& name)
    {
        // For example, "Muted_Trumpet" becomes "mutedtrumpet". Spaces, underscores, punctuation
        // and any non-ASCII letter are dropped.
        return name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
    }

    juce::String bankLabel (int bank)
    {
        // Only bank 128 gets the drums suffix; every other number, negative ones included, is
        // printed as it is.
        if (bank == 128)
            return "Bank 128 (Drums)";

        return "Bank " + juce::String (bank);
    }

    juce::String displayName (const PresetInfo& preset)
    {
        // Only bank 0 with programs 0 to 127 can take a General MIDI name.
        if (preset.bank != 0 || preset.program < 0 || preset.program > 127)
            return preset.name;

        const auto gmName = generalMidiName (preset.program);
        const auto own = normalisePresetName (preset.name);

        // For program 0, a preset called "Acoustic Grand" normalises to "acousticgrand", a prefix
        // of "acousticgrandpiano", so it is shown as "Acoustic Grand Piano". A preset called
        // "Piano" is not a prefix and keeps its name. A name that normalises to empty, such as
        // "---", never matches.
        if (own.isNotEmpty() && normalisePresetName (gmName).startsWith (own))
            return gmName;

        return preset.name;
    }

    juce::String presetLabel (const std::vector<PresetInfo>& presets, int bank, int program)
    {
        // For example, bank 0 and program 5 give "[0:5]".
        const auto bracket = "[" + juce::String (bank) + ":" + juce::String (program) + "]";

        // A linear search in which the first matching preset wins when the list holds several with
        // the same bank and program.
        for (const auto& preset : presets)
            if (preset.bank == bank && preset.program == program)
                return bracket + " " + displayName (preset);

        return bracket;
    }

    std::vector<PresetInfo> presetsInBank (const std::vector<PresetInfo>& presets, int bank)
    {
        // A copy that keeps the list's order; an empty result means the bank has no presets.
        std::vector<PresetInfo> result;
        for (const auto& preset : presets)
            if (preset.bank == bank)
                result.push_back (preset);

        return result;
    }
}
