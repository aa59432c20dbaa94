/*
 * Checks the library XML layer: writing imported libraries and favourites into a state tree with
 * exact element and attribute order, reading them back with defaults for missing attributes,
 * deciding whether content is included, bounding the selected index, and dropping or migrating
 * favourites. It also checks the size limit and text output of library_state.xml. The readers take
 * two callbacks: one tells whether a stored path lies among included content, and one may rewrite
 * a favourite's identifier and program. The anonymous helpers supply versions of both that always
 * answer no, and parse builds trees from literal XML so the readers see hand-made input.
 */
#include "plugin/LibraryStateFile.h"
#include "plugin/LibraryXml.h"

#include <gtest/gtest.h>

namespace
{
    // Derives the display name from the identifier, e.g. "abc" gives "Name abc", which the
    // exact-text test expects.
    ImportedLibrary makeLibrary (const juce::String& id, const juce::String& path, bool included,
                                 std::vector<PresetInfo> presets = {})
    {
        ImportedLibrary library;
        library.identifier = id;
        library.displayName = "Name " + id;
        library.storedFilePath = path;
        library.isIncludedContent = included;
        library.presets = std::move (presets);
        return library;
    }

    juce::ValueTree parse (const char* xml)
    {
        const auto element = juce::parseXML (juce::String (xml));
        // Malformed XML gives an invalid tree instead of dereferencing a null element.
        return element != nullptr ? juce::ValueTree::fromXml (*element) : juce::ValueTree();
    }

    // Used where the attribute alone should decide isIncludedContent, or where no favourite should
    // be migrated.
    const libraryxml::IncludedPathTest neverIncluded = [] (const juce::String&) { return false; };
    const libraryxml::IdentifierMigration noMigration = [] (juce::String&, int&) { return false; };
}

TEST (LibraryXml, WritesExactElementsAndAttributesInOrder)
{
    juce::ValueTree root ("BrindleState");
    libraryxml::writeImportedLibraries (root, { makeLibrary ("abc", "/x/a.sf2", false, { { 1, 2, 3, "Piano" } }),
                                                makeLibrary ("included-1", "/y/b.sfz", true) });
    libraryxml::writeFavoriteInstruments (root, { { "abc", 1, 2 } });

    // Single-line output without the XML header makes the whole document comparable as one exact
    // string, so attributes must come out in the written order.
    const auto xml = root.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    EXPECT_EQ (xml,
               "<BrindleState><ImportedLibraries>"
               "<ImportedLibrary identifier=\"abc\" displayName=\"Name abc\" storedFilePath=\"/x/a.sf2\" isIncludedContent=\"0\">"
               "<PresetList><Preset selectedBank=\"1\" selectedProgram=\"2\" presetIndex=\"3\" presetName=\"Piano\"/></PresetList>"
               "</ImportedLibrary>"
               "<ImportedLibrary identifier=\"included-1\" displayName=\"Name included-1\" storedFilePath=\"/y/b.sfz\" isIncludedContent=\"1\">"
               "<PresetList/></ImportedLibrary>"
               "</ImportedLibraries>"
               "<FavoriteInstruments><FavoriteInstrument libraryIdentifier=\"abc\" selectedBank=\"1\" selectedProgram=\"2\"/></FavoriteInstruments>"
               "</BrindleState>");
}

TEST (LibraryXml, WritingTwiceKeepsOneChildOfEachAndEmptyListsStayAsElements)
{
    juce::ValueTree root ("BrindleState");
    libraryxml::writeImportedLibraries (root, { makeLibrary ("a", "/a.sf2", false) });
    libraryxml::writeFavoriteInstruments (root, { { "a", 0, 0 } });
    // Rewriting with empty lists replaces the earlier children instead of appending. The list
    // elements stay present, with no children.
    libraryxml::writeImportedLibraries (root, {});
    libraryxml::writeFavoriteInstruments (root, {});

    ASSERT_EQ (root.getNumChildren(), 2);
    EXPECT_TRUE (root.getChild (0).hasType ("ImportedLibraries"));
    EXPECT_TRUE (root.getChild (1).hasType ("FavoriteInstruments"));
    EXPECT_EQ (root.getChild (0).getNumChildren(), 0);
    EXPECT_EQ (root.getChild (1).getNumChildren(), 0);
}

TEST (LibraryXml, RoundTripKeepsEveryFieldAndOrder)
{
    const std::vector<ImportedLibrary> libraries {
        makeLibrary ("b", "/lib/b.sf2", false, { { 0, 5, 1, "Five" }, { 128, 0, 0, "Drums" } }),
        makeLibrary ("a", "C:\\x\\y.sfz", true),
    };
    // Bank 128 checks that values above the 0 to 127 program range round-trip.
    const std::vector<FavoriteInstrument> favorites { { "a", 0, 0 }, { "b", 128, 0 } };

    juce::ValueTree root ("BrindleState");
    libraryxml::writeImportedLibraries (root, libraries);
    libraryxml::writeFavoriteInstruments (root, favorites);
    // Going out to XML and back tests what a saved file would give, not the in-memory tree.
    const auto reread = juce::ValueTree::fromXml (*root.createXml());

    const auto readLibraries = libraryxml::readImportedLibraries (reread, neverIncluded);
    ASSERT_TRUE (readLibraries.has_value());
    ASSERT_EQ (readLibraries->size(), 2u);
    for (size_t i = 0; i < libraries.size(); ++i)
    {
        const auto& expected = libraries[i];
        const auto& actual = (*readLibraries)[i];
        EXPECT_EQ (actual.identifier, expected.identifier);
        EXPECT_EQ (actual.displayName, expected.displayName);
        EXPECT_EQ (actual.storedFilePath, expected.storedFilePath);
        EXPECT_EQ (actual.isIncludedContent, expected.isIncludedContent);
        ASSERT_EQ (actual.presets.size(), expected.presets.size());
        for (size_t p = 0; p < expected.presets.size(); ++p)
        {
            EXPECT_EQ (actual.presets[p].bank, expected.presets[p].bank);
            EXPECT_EQ (actual.presets[p].program, expected.presets[p].program);
            EXPECT_EQ (actual.presets[p].presetIndex, expected.presets[p].presetIndex);
            EXPECT_EQ (actual.presets[p].name, expected.presets[p].name);
        }
    }

    const auto readFavorites = libraryxml::readFavoriteInstruments (reread, noMigration);
    ASSERT_TRUE (readFavorites.has_value());
    ASSERT_EQ (readFavorites->size(), 2u);
    // Only the second favourite is checked in detail, to confirm both order and the bank value
    // 128.
    EXPECT_EQ ((*readFavorites)[1].libraryIdentifier, "b");
    EXPECT_EQ ((*readFavorites)[1].bank, 128);
}

TEST (LibraryXml, MissingElementsReadAsNothing)
{
    const auto root = parse ("<Anything/>");
    // A root without the list element yields no value at all, which is distinct from an empty
    // list.
    EXPECT_FALSE (libraryxml::readImportedLibraries (root, neverIncluded).has_value());
    EXPECT_FALSE (libraryxml::readFavoriteInstruments (root, noMigration).has_value());

    // A library without a preset list and presets without attributes take the defaults.
    const auto partial = parse ("<R><ImportedLibraries><ImportedLibrary/><Other identifier=\"x\">"
                                "<PresetList><Preset/></PresetList></Other></ImportedLibraries></R>");
    // The reader takes every child of ImportedLibraries whatever its tag, so the Other element
    // counts as a library. Missing attributes read as empty or 0.
    const auto libraries = libraryxml::readImportedLibraries (partial, neverIncluded);
    ASSERT_TRUE (libraries.has_value());
    ASSERT_EQ (libraries->size(), 2u);
    EXPECT_TRUE ((*libraries)[0].identifier.isEmpty());
    EXPECT_TRUE ((*libraries)[0].presets.empty());
    EXPECT_EQ ((*libraries)[1].identifier, "x");
    ASSERT_EQ ((*libraries)[1].presets.size(), 1u);
    EXPECT_EQ ((*libraries)[1].presets[0].bank, 0);
    EXPECT_TRUE ((*libraries)[1].presets[0].name.isEmpty());
}

TEST (LibraryXml, IsIncludedContentValues)
{
    // Without the attribute the path callback decides. With it, the value alone decides: "1",
    // "true", "YES" and "7" read true, while "0", "no" and empty read false.
    struct Case { const char* attribute; bool pathIsIncluded; bool expected; };
    const Case cases[] = {
        { nullptr, true, true },     // older lists: decided by where the file lies
        { nullptr, false, false },
        { "0", true, false },        // the attribute wins wherever the file lies
        { "1", false, true },
        { "true", false, true },
        { "YES", false, true },
        { "no", true, false },
        { "", true, false },
        { "7", false, true },
    };

    for (const auto& c : cases)
    {
        juce::String element = "<ImportedLibrary identifier=\"i\" storedFilePath=\"/p.sf2\"";
        if (c.attribute != nullptr)
            element << " isIncludedContent=\"" << c.attribute << "\"";
        element << "/>";

        const auto root = parse (("<R><ImportedLibraries>" + element + "</ImportedLibraries></R>").toRawUTF8());
        // The callback also checks that it receives the stored path unchanged.
        const auto libraries = libraryxml::readImportedLibraries (root, [&c] (const juce::String& path)
        {
            EXPECT_EQ (path, "/p.sf2");
            return c.pathIsIncluded;
        });

        ASSERT_TRUE (libraries.has_value());
        ASSERT_EQ (libraries->size(), 1u);
        EXPECT_EQ ((*libraries)[0].isIncludedContent, c.expected) << (c.attribute != nullptr ? c.attribute : "(none)");
    }
}

TEST (LibraryXml, SelectedLibraryIndexBounds)
{
    // A stored index counts only when it lies in 0 to numLibraries - 1; otherwise, or when absent,
    // the result is -1. For example, "3" of 3 is out of range, and so is "0" of 0 libraries.
    struct Case { const char* attribute; int numLibraries; int expected; };
    const Case cases[] = {
        { nullptr, 3, -1 },
        { "0", 3, 0 },
        { "2", 3, 2 },
        { "3", 3, -1 },
        { "5", 3, -1 },
        { "-7", 3, -1 },
        { "0", 0, -1 },
        { "abc", 3, 0 },    // no leading number reads as 0
    };

    for (const auto& c : cases)
    {
        juce::ValueTree root ("BrindleState");
        if (c.attribute != nullptr)
            root.setProperty ("selectedLibraryIndex", juce::String (c.attribute), nullptr);

        EXPECT_EQ (libraryxml::readSelectedLibraryIndex (root, c.numLibraries), c.expected)
            << (c.attribute != nullptr ? c.attribute : "(none)") << " of " << c.numLibraries;
    }
}

TEST (LibraryXml, FavouriteDuplicatesAndEmptyIdentifiersAreDropped)
{
    // Six children give four favourites. The exact repeat of (a, 0, 1) is dropped, while "A"
    // differs from "a". The entry without libraryIdentifier is dropped. The Other element counts
    // with defaults, so it reads as (b, 0, 0).
    const auto root = parse ("<R><FavoriteInstruments>"
                             "<FavoriteInstrument libraryIdentifier=\"a\" selectedBank=\"0\" selectedProgram=\"1\"/>"
                             "<FavoriteInstrument libraryIdentifier=\"a\" selectedBank=\"0\" selectedProgram=\"1\"/>"
                             "<FavoriteInstrument libraryIdentifier=\"a\" selectedBank=\"0\" selectedProgram=\"2\"/>"
                             "<FavoriteInstrument libraryIdentifier=\"A\" selectedBank=\"0\" selectedProgram=\"1\"/>"
                             "<FavoriteInstrument selectedBank=\"0\" selectedProgram=\"1\"/>"
                             "<Other libraryIdentifier=\"b\"/>"
                             "</FavoriteInstruments></R>");

    const auto favorites = libraryxml::readFavoriteInstruments (root, noMigration);
    ASSERT_TRUE (favorites.has_value());
    ASSERT_EQ (favorites->size(), 4u);
    EXPECT_EQ ((*favorites)[0].program, 1);
    EXPECT_EQ ((*favorites)[1].program, 2);
    EXPECT_EQ ((*favorites)[2].libraryIdentifier, "A");   // identifiers compare case-sensitively
    EXPECT_EQ ((*favorites)[3].libraryIdentifier, "b");
    EXPECT_EQ ((*favorites)[3].program, 0);
}

TEST (LibraryXml, MigratedFavouriteTakesBankZeroAndTheMappedProgram)
{
    const auto root = parse ("<R><FavoriteInstruments>"
                             "<FavoriteInstrument libraryIdentifier=\"included-old\" selectedBank=\"3\" selectedProgram=\"0\"/>"
                             "<FavoriteInstrument libraryIdentifier=\"included-new\" selectedBank=\"0\" selectedProgram=\"16\"/>"
                             "</FavoriteInstruments></R>");

    // The callback sets the identifier to included-new and the program to 16, and the reader
    // resets bank 3 to 0. The first entry then equals the second, which is dropped as a duplicate.
    const auto favorites = libraryxml::readFavoriteInstruments (root, [] (juce::String& id, int& program)
    {
        if (id != "included-old")
            return false;
        id = "included-new";
        program = 16;
        return true;
    });

    // After migration the first equals the second, which is then a duplicate.
    ASSERT_TRUE (favorites.has_value());
    ASSERT_EQ (favorites->size(), 1u);
    EXPECT_EQ ((*favorites)[0].libraryIdentifier, "included-new");
    EXPECT_EQ ((*favorites)[0].bank, 0);
    EXPECT_EQ ((*favorites)[0].program, 16);
}

// The limit on library_state.xml's size stays far above what a library reaches in use:
// 10,000 imported General MIDI fonts (190 cached presets each, long paths and names) fit
// below it, while it still bounds a hostile file.
TEST (LibraryStateLimit, HoldsTenThousandGeneralMidiFonts)
{
    // Measures the XML size of 20 heavy libraries and scales the per-entry average up to 10,000.
    librarystate::Content content;
    const int sample = 20;
    for (int i = 0; i < sample; ++i)
    {
        std::vector<PresetInfo> presets;
        for (int p = 0; p < 190; ++p)
            presets.push_back ({ p < 128 ? 0 : 128, p % 128, p, "Acoustic Grand Piano " + juce::String (p) });
        // A 32-character identifier and an 80-character folder name make each entry's path and
        // attributes long.
        auto library = makeLibrary (juce::String::repeatedString ("0123456789abcdef", 2),
                                    "/home/someone/Music/Instruments/Imported/" + juce::String::repeatedString ("x", 80)
                                        + "/General MIDI Font " + juce::String (i) + ".sf2",
                                    false, std::move (presets));
        library.displayName = "General MIDI Font with a long name " + juce::String (i);
        content.libraries.push_back (std::move (library));
        content.favorites.push_back ({ content.libraries.back().identifier, 0, i });
    }

    // The per-entry size covers the library, its 190 presets and its one favourite.
    const auto bytesPerEntry = librarystate::toXml (content, 0)->toString().getNumBytesAsUTF8() / sample;
    // The lower bound keeps the sample heavy, over 10,000 bytes per entry, so the limit check
    // below means something.
    EXPECT_GT (bytesPerEntry, 10000u);
    // 10,000 such entries must fit below maxFileBytes, and the limit itself stays at most 1 GiB (1
    // << 30 bytes).
    EXPECT_LT (static_cast<juce::int64> (bytesPerEntry) * 10000, librarystate::maxFileBytes);
    EXPECT_LE (librarystate::maxFileBytes, juce::int64 { 1 } << 30);
}

// A save writes the library state's text directly; it is the text of its element, byte for
// byte, whatever the names and paths hold.
TEST (LibraryStateText, IsTheTextOfItsElement)
{
    librarystate::Content content;
    // Names include XML special characters, multibyte UTF-8, an empty string, a long repeat and a
    // newline, which both outputs must escape identically.
    const juce::String names[] { "Piano", "A & B \"quoted\" <tag>", juce::String::fromUTF8 ("K\xc3\xb6nig \xe2\x99\xab"), "",
                                 juce::String::repeatedString ("very long name ", 8), "line\nbreak" };
    for (int i = 0; i < 6; ++i)
    {
        std::vector<PresetInfo> presets;
        // Library i gets i presets, whose names cycle through the list starting at index i.
        for (int p = 0; p < i; ++p)
            presets.push_back ({ p, p * 3, p * 7, names[(i + p) % 6] });
        // Identifiers are i * 7919 in hex, left-padded with zeros to 32 characters; i = 1 gives
        // "1eef" after 28 zeros.
        content.libraries.push_back (makeLibrary (juce::String::toHexString (i * 7919).paddedLeft ('0', 32),
                                                  "/home/someone/" + names[i] + ".sf2", i % 2 == 0, std::move (presets)));
        content.libraries.back().displayName = names[i];
        if (i % 2 == 1)
            content.favorites.push_back ({ content.libraries.back().identifier, i, i * 2 });
    }

    // The comparison is made without and with an editor theme set.
    for (const auto theme : { std::optional<int>(), std::optional<int> (1) })
    {
        content.editorTheme = theme;
        // toXmlText must equal the XmlElement's default toString output byte for byte.
        EXPECT_EQ (librarystate::toXmlText (content, 2), librarystate::toXml (content, 2)->toString().toStdString());
    }

    // Empty content must match as well.
    EXPECT_EQ (librarystate::toXmlText ({}, 0), librarystate::toXml ({}, 0)->toString().toStdString());
}
