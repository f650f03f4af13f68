#include "plugin/PluginProcessor.h"
#include "state/Base64Codec.h"
#include "state/InterleavedSampleBlock.h"
#include "state/StateFormat.h"
#include "state/StateIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PlaybackEngineTestAccess.h"
#include "support/StateRoundTrip.h"

#include <string>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace marvoli;
using marvoli::test::restore;
using marvoli::test::save;

namespace
{
/** A block around the given XML text, with the true length unless another is asked for. */
juce::MemoryBlock frame (const std::string& xml, std::optional<int32_t> length = {})
{
    juce::MemoryBlock block;
    const uint32_t header[2] { juce::ByteOrder::swapIfBigEndian ((uint32_t) 0x21324356),
                               juce::ByteOrder::swapIfBigEndian ((uint32_t) length.value_or ((int32_t) xml.size())) };
    block.append (header, 8);
    block.append (xml.data(), xml.size());
    block.append ("", 1);
    return block;
}

std::string text (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()) + 8, block.getSize() - 9 };
}

juce::MemoryBlock frameworkBytes (const juce::ValueTree& tree, const juce::MemoryBlock& mainData)
{
    auto xml = tree.createXml();
    if (! mainData.isEmpty())
        xml->setAttribute (StateIds::mainSampleBinary, juce::Base64::toBase64 (mainData.getData(), mainData.getSize()));
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void setParameterInTree (TarnikAudioProcessor& p, const juce::String& id, float value)
{
    p.parameters.state.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
}

std::string slotXml (int v, int k, int channels, int frames, const juce::MemoryBlock& data, const juce::String& path)
{
    juce::String attributes;
    if (path.isNotEmpty())
        attributes << " variation" << v << "slot" << k << "FilePath=\"" << path << "\"";
    attributes << " variation" << v << "_slot" << k << "_binary=\""
               << juce::Base64::toBase64 (data.getData(), data.getSize()) << "\""
               << " variation" << v << "_slot" << k << "_binary_numCh=\"" << channels << "\""
               << " variation" << v << "_slot" << k << "_binary_numSm=\"" << frames << "\"";
    return attributes.toStdString();
}

juce::MemoryBlock floats (std::initializer_list<float> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        block.append (&bits, 4);
    }
    return block;
}

/** A processor with something in every part of its state. */
void fill (TarnikAudioProcessor& p, const AudioFixtures& files)
{
    p.getSampleStore().loadMainSample (files.writeWav ("main.wav", AudioFixtures::ramp (2, 3001)));
    p.getSampleStore().loadVariationFile (0, 0, files.writeWav ("a.wav", AudioFixtures::ramp (1, 500)));
    p.getSampleStore().loadVariationFile (7, 2, files.writeWav ("b é.wav", AudioFixtures::ramp (2, 257)));
    p.getSampleStore().loadVariationFile (3, 1, files.writeWav ("c.wav", AudioFixtures::ramp (3, 100)));
    setParameterInTree (p, ParameterIDs::mix, 12.5f);
    setParameterInTree (p, ParameterIDs::slotVolume (3, 1), 3.0f);
    auto sequencerState = p.parameters.state.getChildWithName (StateIds::sequencerState);
    sequencerState.getChild (9).setProperty (StateIds::value, 7, nullptr);
    sequencerState.setProperty (StateIds::rowEnabled (2), true, nullptr);
    p.parameters.state.setProperty (StateIds::uiPageNum, 1, nullptr);
    p.parameters.state.setProperty (StateIds::variationPlaybackIndex, 41, nullptr);
}
} // namespace

TEST (SavedState, FreshProcessorSavesTheFramedSingleLineDocument)
{
    TarnikAudioProcessor p;
    const auto block = save (p);
    auto* bytes = static_cast<const char*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    uint32_t length;
    std::memcpy (&length, bytes + 4, 4);
    EXPECT_EQ (juce::ByteOrder::swapIfBigEndian (length), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xmlText = text (block);
    EXPECT_EQ (xmlText.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters", 0), 0u);
    EXPECT_EQ (xmlText.find ('\n'), std::string::npos);
    EXPECT_EQ (xmlText.find ("mainSampleBinary"), std::string::npos);

    auto xml = juce::parseXML (juce::String (xmlText));
    ASSERT_NE (xml, nullptr);
    int params = 0, sequencers = 0;
    for (auto* child : xml->getChildIterator())
    {
        params += child->hasTagName ("PARAM");
        sequencers += child->hasTagName ("SequencerState");
    }
    EXPECT_EQ (params, 111);
    EXPECT_EQ (sequencers, 1);

    EXPECT_EQ (block, frameworkBytes (p.parameters.state, {}));
}

TEST (SavedState, DirectWriterGivesTheFrameworksBytes)
{
    juce::MemoryBlock data (1001);
    juce::Random (5).fillBitsRandomly (data.getData(), data.getSize());

    juce::ValueTree tree ("Parameters");
    tree.setProperty ("plain", "Base64+/=text", nullptr);
    tree.setProperty ("escapes", "a&b<c>d\"e'f\ng\rh\ti\x7f", nullptr);
    tree.setProperty ("unicode", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x99\xaa \xf0\x9d\x84\x9e")),
                      nullptr);
    tree.setProperty ("empty", "", nullptr);
    tree.setProperty ("int", -42, nullptr);
    tree.setProperty ("bool", true, nullptr);
    tree.setProperty ("double", 0.1, nullptr);
    juce::ValueTree child ("Child");
    child.setProperty ("value", 1.5f, nullptr);
    child.appendChild (juce::ValueTree ("Leaf"), nullptr);
    tree.appendChild (child, nullptr);

    const juce::ValueTree withBinary = [&]
    {
        auto t = tree.createCopy();
        t.setProperty ("blob", juce::var (data), nullptr); // the framework writes these specially
        return t;
    }();

    const juce::ValueTree withOldMainSample = [&]
    {
        auto t = tree.createCopy();
        t.setProperty (StateIds::mainSampleBinary, "old", nullptr);
        t.setProperty ("after", 1, nullptr);
        return t;
    }();

    // Escapes that take 36 KB more room than was counted for them (9,000 '&' written as "&amp;"),
    // then a 100 KB text that starts with a character no Base64 run takes: the writer's copy of it
    // stops at the end of each of its 64 KB pieces, which the block has room for.
    const juce::ValueTree withLongTexts = [&]
    {
        auto t = tree.createCopy();
        t.setProperty ("ampersands", juce::String::repeatedString ("&", 9000), nullptr);
        t.setProperty ("long", juce::String::repeatedString (".a", 50000), nullptr);
        t.setProperty ("after", 1, nullptr);
        return t;
    }();

    juce::MemoryBlock noData;
    const juce::ValueTree* trees[] { &tree, &withBinary, &withOldMainSample, &withLongTexts };

    for (const auto* t : trees)
    {
        for (const juce::MemoryBlock* mainData : { &data, &noData })
        {
            juce::MemoryBlock ours;
            StateFormat::write (*t, StateIds::mainSampleBinary, *mainData, ours);
            EXPECT_EQ (ours, frameworkBytes (*t, *mainData)) << text (ours).substr (0, 2000);
        }
    }
}

TEST (SavedState, DirectReaderAgreesWithTheFrameworksParser)
{
    const auto indented = []
    {
        juce::ValueTree t ("Parameters");
        t.setProperty ("a", "x y", nullptr);
        t.appendChild (juce::ValueTree ("PARAM"), nullptr);
        return t.createXml()->toString().toStdString();
    }();

    const std::string cases[] {
        R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters a="1" b="two"><PARAM id="x" value="0.5"/><S><Pad index="0"/></S></Parameters>)",
        indented,
        R"(<Parameters a='single "quoted"' b="it's"/>)",
        R"(<Parameters a="&amp;&lt;&gt;&quot;&apos;&#233;&#10;"/>)",
        R"(<Parameters a="&#x41;" b="&AMP;" c="&nbsp;"/>)",
        R"(<Parameters a="&#55295;&#57344;&#1114111;"/>)",
        R"(<Parameters a="&#2047;&#2048;&#65535;&#65536;"/>)", // the last and first of each length
        R"(<Parameters a="x&#0;y" b="x&#1;y"/>)", // no character, and the first
        R"(<Parameters a="&#00000065;&#01114111;&#000000065;"/>)", // eight digits, and one more
        R"(<Parameters a="1"b="2"/>)",
        R"(<Parameters a="" b="1"/>)",
        R"(<Parameters b="1"><PARAM a="child's"/></Parameters>)",
        R"(<Parameters a="QUJD"><PARAM a="x"/><Other></Parameters>)",
        "<Parameters a=\"Caf\xc3\xa9\"/>",
        "\xef\xbb\xbf<Parameters/>",
        R"(<!-- note --><Parameters/>)",
        R"(<?xml version="1.0"?><!-- note --><Parameters a="1"/>)", // a declaration, then the framework's own
        R"(<Parameters><!-- note --><PARAM/></Parameters>)",
        R"(<Parameters><![CDATA[text]]><PARAM/></Parameters>)",
        R"(<Parameters>text<PARAM/></Parameters>)",
        R"(<Parameters base64:blob="AAEC" plain="1"/>)",
        R"(<Parameters><PARAM></Other></Parameters>)",
        R"(<Parameters/> trailing <junk)",
        R"(<Parameters><PARAM>)",
        R"(<Parameters a="unterminated)",
        R"(<Parameters a=1/>)",
        R"(<Parameters a=&x& b="2"/>)", // unquoted, closed by the character it opened with
        R"(<Parameters a/>)",
        R"(< Parameters/>)",
        R"(xParameters a="1"/>)", // a character in place of the root's opening
        R"(<?xml version="1.0"?>)",
        R"(<?xml version="1.0")",
        "   ",
        "plain text",
        std::string ("<Parameters a=\"x\0y\"/>", 20),
    };

    for (const auto& xml : cases)
    {
        const auto block = frame (xml);
        const auto ours = StateFormat::read (block.getData(), block.getSize(), "a");

        auto theirs = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_EQ (ours.has_value(), theirs != nullptr) << xml;
        if (! ours)
            continue;

        EXPECT_TRUE (ours->tree.isEquivalentTo (juce::ValueTree::fromXml (*theirs))) << xml;
        EXPECT_EQ (ours->hasAttribute, theirs->hasAttribute ("a")) << xml;
        EXPECT_EQ (ours->attributeValue, theirs->getStringAttribute ("a")) << xml;

        // Left in place, the root's text is the same bytes, within the block, and the tree holds
        // a void value in its place; put back, it is the same tree.
        const auto inPlace =
            StateFormat::read (block.getData(), block.getSize(), "a", StateFormat::AttributeText::inPlace);
        ASSERT_TRUE (inPlace.has_value()) << xml;
        EXPECT_EQ (inPlace->hasAttribute, ours->hasAttribute) << xml;
        EXPECT_EQ (inPlace->attributeText(), std::string_view (ours->attributeValue.toRawUTF8())) << xml;
        auto tree = inPlace->tree.createCopy();
        if (const auto& view = inPlace->attributeInPlace)
        {
            EXPECT_TRUE (view->data() >= static_cast<const char*> (block.getData())
                         && view->data() + view->size() <= static_cast<const char*> (block.getData()) + block.getSize())
                << xml;
            EXPECT_TRUE (inPlace->attributeValue.isEmpty()) << xml;
            EXPECT_TRUE (tree["a"].isVoid()) << xml;
            tree.setProperty ("a", ours->attributeValue, nullptr);
        }
        EXPECT_TRUE (tree.isEquivalentTo (ours->tree)) << xml;
    }

    // Only text without entities, read by the direct reader, is left where it lies.
    struct Case
    {
        std::string xml;
        bool leftInPlace;
        std::string_view text;
    };
    const Case inPlaceCases[] {
        { R"(<Parameters b="1" a="QUJD"/>)", true, "QUJD" },
        { R"(<Parameters a="QU&#74;D"/>)", false, "QUJD" },
        { R"(<Parameters a="QUJD"><!-- note --></Parameters>)", false, "QUJD" },
        { R"(<Parameters a="QUJD" a="REVG"/>)", false, "REVG" }, // kept once, with its last value
    };
    for (const auto& c : inPlaceCases)
    {
        const auto block = frame (c.xml);
        const auto read =
            StateFormat::read (block.getData(), block.getSize(), "a", StateFormat::AttributeText::inPlace);
        ASSERT_TRUE (read.has_value()) << c.xml;
        EXPECT_EQ (read->attributeInPlace.has_value(), c.leftInPlace) << c.xml;
        EXPECT_EQ (read->attributeText(), c.text) << c.xml;
    }
}

// Projects saved by every earlier version name their values with these keys: a key spelt another
// way reads as missing, and such a project reopens without its sounds, rates or count.
TEST (SavedState, EveryKeyIsSpeltAsEarlierProjectsSpellIt)
{
    AudioFixtures files;
    TarnikAudioProcessor p;
    fill (p, files);
    const auto xml = juce::parseXML (juce::String (text (save (p))));
    ASSERT_NE (xml, nullptr);

    const std::pair<const char*, juce::String> rootKeys[] {
        { "mainSampleLoaded", "1" },
        { "mainSampleNumCh", "2" },
        { "mainSampleNumSamples", "3001" },
        { "mainSampleRate", "48000.0" },
        { "uiPageNum", "1" },
        { "variationPlaybackIndex", "41" },
        { "variation0slot0FilePath", files.directory().getChildFile ("a.wav").getFullPathName() },
        { "variation0_slot0_binary_numCh", "1" },
        { "variation0_slot0_binary_numSm", "500" },
        { "variation0_slot0_binary_rate", "48000.0" },
        { "variation7_slot2_binary_numCh", "2" },
        { "variation7_slot2_binary_numSm", "257" },
    };
    for (const auto& [key, value] : rootKeys)
        EXPECT_EQ (xml->getStringAttribute (key, "(missing)"), value) << key;
    EXPECT_TRUE (xml->hasAttribute ("mainSampleBinary"));
    EXPECT_TRUE (xml->hasAttribute ("variation0_slot0_binary"));
    EXPECT_TRUE (xml->hasAttribute ("variation7_slot2_binary"));

    const auto* pattern = xml->getChildByName ("SequencerState");
    ASSERT_NE (pattern, nullptr);
    EXPECT_EQ (pattern->getStringAttribute ("rowEnabled0"), "1");
    EXPECT_EQ (pattern->getStringAttribute ("rowEnabled2"), "1");
    EXPECT_EQ (pattern->getStringAttribute ("rowEnabled3"), "0");
    ASSERT_EQ (pattern->getNumChildElements(), numSteps);
    EXPECT_TRUE (pattern->getChildElement (9)->hasTagName ("Pad"));
    EXPECT_EQ (pattern->getChildElement (9)->getStringAttribute ("index"), "9");
    EXPECT_EQ (pattern->getChildElement (9)->getStringAttribute ("value"), "7");
}

TEST (SavedState, SaveRestoreSaveIsByteIdenticalAndRestoresEverything)
{
    AudioFixtures files;
    TarnikAudioProcessor original;
    fill (original, files);
    const auto first = save (original);

    // The sounds' texts are made from their audio while saving: the tree holds none of them, and
    // the bytes are the framework's for the tree with the texts in their places.
    EXPECT_TRUE (original.parameters.state[StateIds::slotKeys (0, 0).binary].isVoid());
    EXPECT_FALSE (original.parameters.state.hasProperty (StateIds::mainSampleBinary));
    const auto written = StateFormat::read (first.getData(), first.getSize(), StateIds::mainSampleBinary);
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (first, frameworkBytes (written->tree, {}));

    files.directory().deleteRecursively(); // the project reopens without its files

    TarnikAudioProcessor reopened;
    const auto& a = reopened.getEngine();
    const auto& o = original.getEngine();
    marvoli::PlaybackEngineTestAccess (reopened.getEngine()).currentStep() = 5;
    restore (reopened, first);
    EXPECT_EQ (a.getCurrentStep(), 0);

    EXPECT_EQ (save (reopened), first);
    restore (reopened, first);
    EXPECT_EQ (save (reopened), first);

    EXPECT_FLOAT_EQ (reopened.parameters.getRawParameterValue (ParameterIDs::mix)->load(), 12.5f);
    EXPECT_FLOAT_EQ (reopened.parameters.getRawParameterValue (ParameterIDs::slotVolume (3, 1))->load(), 3.0f);
    EXPECT_EQ (a.getTriggerCount(), 41);
    EXPECT_EQ (marvoli::test::savedSoundBytes (reopened, StateIds::mainSampleBinary),
               marvoli::test::savedSoundBytes (original, StateIds::mainSampleBinary));
    EXPECT_TRUE (a.hasMainSample());

    for (auto [v, k] : { std::pair { 0, 0 }, { 7, 2 }, { 3, 1 } })
    {
        const auto& restored = a.getSlotSound (v, k);
        const auto& saved = o.getSlotSound (v, k);
        ASSERT_EQ (restored.getNumChannels(), saved.getNumChannels());
        ASSERT_EQ (restored.getNumSamples(), saved.getNumSamples());
        for (int c = 0; c < saved.getNumChannels(); ++c)
            EXPECT_EQ (0, std::memcmp (restored.getReadPointer (c), saved.getReadPointer (c),
                                       sizeof (float) * (size_t) saved.getNumSamples()));
    }

    const auto& mainBuffer = a.getMainSample();
    ASSERT_EQ (mainBuffer.getNumChannels(), 2);
    ASSERT_EQ (mainBuffer.getNumSamples(), 3001);
    EXPECT_EQ (mainBuffer.getSample (1, 3000), 1.0f + 3000.0f / 65536.0f);

    // The processor's sequencer model follows the restored pattern.
    EXPECT_EQ ((int) reopened.getSequencer().getPad (9)[StateIds::value], 7);
    EXPECT_TRUE (reopened.getSequencer().isRowEnabled (2));
}

TEST (SavedState, ARestoredTakeIsDescribedAsTheSameTakeLoadedFromItsFile)
{
    // A take whose file was changed on disk after the save (now stereo, longer, at another rate
    // than the session's): the reopened project reads it afresh, and its tree says of it what a
    // tree says of the same file loaded, key for key. Saving and restoring it twice more gives the
    // same bytes.
    AudioFixtures files;
    TarnikAudioProcessor saving;
    saving.prepareToPlay (48000.0, 256);
    saving.getSampleStore().loadVariationFile (2, 1,
                                               files.writeWav ("take.wav", AudioFixtures::ramp (1, 300), 48000.0));
    const auto saved = save (saving);
    const auto file = files.writeWav ("take.wav", AudioFixtures::ramp (2, 700), 44100.0);

    TarnikAudioProcessor loaded, restored;
    for (auto* p : { &loaded, &restored })
        p->prepareToPlay (48000.0, 256);
    loaded.getSampleStore().loadVariationFile (2, 1, file);
    restore (restored, saved);

    const auto& keys = StateIds::slotKeys (2, 1);
    for (const auto& key : { keys.filePath, keys.numCh, keys.numSm, keys.rate })
    {
        EXPECT_EQ (restored.parameters.state[key].toString(), loaded.parameters.state[key].toString())
            << key.toString();
        EXPECT_EQ (marvoli::test::savedTree (restored)[key].toString(),
                   marvoli::test::savedTree (loaded)[key].toString())
            << key.toString();
    }
    EXPECT_EQ (restored.parameters.state[keys.numCh].toString(), "2");

    const auto first = save (restored);
    EXPECT_EQ (first, save (loaded));
    TarnikAudioProcessor again;
    restore (again, first);
    EXPECT_EQ (save (again), first);
}

TEST (SavedState, DamagedBlocksChangeNothing)
{
    AudioFixtures files;
    TarnikAudioProcessor p;
    fill (p, files);
    const auto before = save (p);

    auto reversedMagic = before;
    std::reverse (static_cast<char*> (reversedMagic.getData()), static_cast<char*> (reversedMagic.getData()) + 4);

    auto cut = before;
    cut.setSize (before.getSize() / 2);

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "8 bytes", juce::MemoryBlock (before.getData(), 8) },
        { "magic reversed", reversedMagic },
        { "length 0", frame ("<Parameters/>", 0) },
        { "negative length", frame ("<Parameters/>", -5) },
        { "root tag with a letter added", frame ("<Parametersx uiPageNum=\"0\"/>") },
        { "other root tag", frame ("<State/>") },
        { "not XML", frame ("VC2! hello") },
        { "cut in half", cut },
        { "nested far too deep", frame ("<Parameters>" +
                                        []
                                        {
                                            std::string s;
                                            for (int i = 0; i < 100000; ++i)
                                                s += "<a>";
                                            return s;
                                        }()) },
        { "processing instruction followed by text", frame ("<Parameters><?pi?> text</Parameters>") },
        { "nested deep with a comment", frame ("<Parameters><!-- -->" +
                                               []
                                               {
                                                   std::string s;
                                                   for (int i = 0; i < 100000; ++i)
                                                       s += "<a>";
                                                   return s;
                                               }()) },
    };

    for (const auto& [what, block] : cases)
    {
        restore (p, block);
        EXPECT_EQ (save (p), before) << what;
    }
}

TEST (SavedState, TreesUpToTheDepthLimitAreReadOnEveryPathAndDeeperOnesOnNone)
{
    // A chain of elements ending in a leaf, read by the direct reader and (after a comment) by the
    // framework's parser: both take the deepest allowed and refuse one level more.
    auto nested = [] (int depth, bool throughTheFrameworksParser)
    {
        std::string s = "<Parameters a=\"1\">";
        s += throughTheFrameworksParser ? "<!-- -->" : "";
        for (int i = 2; i < depth; ++i)
            s += "<a>";
        s += "<leaf/>";
        for (int i = 2; i < depth; ++i)
            s += "</a>";
        return frame (s + "</Parameters>");
    };

    for (bool framework : { false, true })
    {
        for (int depth : { 2, StateFormat::maxDepth - 1, StateFormat::maxDepth, StateFormat::maxDepth + 1 })
        {
            SCOPED_TRACE (testing::Message()
                          << depth << " levels" << (framework ? ", the framework's parser" : ", the direct reader"));
            const auto block = nested (depth, framework);
            const auto read = StateFormat::read (block.getData(), block.getSize(), "a");
            ASSERT_EQ (read.has_value(), depth <= StateFormat::maxDepth);
            if (! read)
                continue;
            int levels = 1;
            for (auto t = read->tree; t.getNumChildren() > 0; t = t.getChild (0))
                ++levels;
            EXPECT_EQ (levels, depth);
        }
    }
}

TEST (SavedState, TextEndingRightAfterATagsOpeningIsRefusedWithinItsBytes)
{
    // A host's block whose last byte opens a tag, with nothing after it in memory: refused as the
    // framework refuses it, without a byte read past the block (the sanitizer builds watch that).
    for (const std::string xml :
         { "<", "  <", "<?xml version=\"1.0\"?><", "<Parameters><", "<Parameters a=\"1\"><PARAM/><" })
    {
        juce::MemoryBlock block;
        const uint32_t header[2] { juce::ByteOrder::swapIfBigEndian ((uint32_t) 0x21324356),
                                   juce::ByteOrder::swapIfBigEndian ((uint32_t) xml.size()) };
        block.append (header, 8);
        block.append (xml.data(), xml.size());
        EXPECT_FALSE (StateFormat::read (block.getData(), block.getSize(), "a").has_value()) << xml;
    }
}

TEST (SavedState, AcceptsRootTagInAnyCaseAndUsesOnlyTheBytesPresent)
{
    {
        TarnikAudioProcessor p;
        restore (p, frame (R"(<parameters><PARAM id="mix" value="7.0"/></parameters>)"));
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (ParameterIDs::mix)->load(), 7.0f);
    }
    {
        TarnikAudioProcessor p;
        restore (p, frame (R"(<Parameters><PARAM id="mix" value="8.0"/></Parameters>)", 1 << 30));
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (ParameterIDs::mix)->load(), 8.0f);
    }
}

TEST (SavedState, SlotsComeFromSavedDataUnlessTheirFileCanStillBeRead)
{
    AudioFixtures files;
    const auto saved = AudioFixtures::ramp (1, 100);
    juce::MemoryBlock data;
    for (int i = 0; i < 100; ++i)
        data.append (floats ({ saved.getSample (0, i) }).getData(), 4);

    const auto onDisk = files.writeWav ("disk.wav", AudioFixtures::ramp (2, 50));
    const auto broken = files.writeBytes ("broken.wav", "RIFF", 4);
    const auto gone = files.directory().getChildFile ("gone.wav").getFullPathName();

    struct Case
    {
        const char* what;
        juce::String path;
        int channels;
        int frames;
    };
    const Case cases[] {
        { "file gone", gone, 1, 100 },
        { "no path", {}, 1, 100 },
        { "file broken", broken.getFullPathName(), 1, 100 },
        { "file still there", onDisk.getFullPathName(), 2, 50 },
    };

    for (const auto& c : cases)
    {
        TarnikAudioProcessor p;
        const auto& a = p.getEngine();
        restore (p, frame ("<Parameters" + slotXml (4, 2, 1, 100, data, c.path) + "/>"));

        const auto& slot = a.getSlotSound (4, 2);
        EXPECT_EQ (slot.getNumChannels(), c.channels) << c.what;
        EXPECT_EQ (slot.getNumSamples(), c.frames) << c.what;
        if (c.frames == 100)
        {
            EXPECT_EQ (slot.getSample (0, 99), saved.getSample (0, 99)) << c.what;
        }
        EXPECT_EQ (p.parameters.state["variation4slot2FilePath"].toString(), c.path) << c.what;
    }
}

TEST (SavedState, WhatTheRestoredStateDoesNotDescribeIsEmptied)
{
    AudioFixtures files;
    TarnikAudioProcessor p;
    const auto& a = p.getEngine();
    p.getSampleStore().loadMainSample (files.writeWav ("main.wav", AudioFixtures::ramp (1, 10)));
    p.getSampleStore().loadVariationFile (4, 2, files.writeWav ("old.wav", AudioFixtures::ramp (1, 30)));
    p.getSampleStore().loadVariationFile (1, 0, files.writeWav ("kept.wav", AudioFixtures::ramp (1, 20)));
    const auto other = files.writeWav ("other.wav", AudioFixtures::ramp (2, 60));

    // Slot (1, 0) is described with its data; slot (4, 2) only by a path; no main sample.
    restore (p, frame ("<Parameters variation4slot2FilePath=\"" + other.getFullPathName().toStdString() + "\""
                       + slotXml (1, 0, 1, 3, floats ({ 0.5f, 0.25f, 0.125f }), {}) + "/>"));

    EXPECT_EQ (a.getSlotSound (4, 2).getNumSamples(), 0) << "a path alone restores no sound";
    EXPECT_EQ (a.getSlotSound (1, 0).getNumSamples(), 3);
    EXPECT_EQ (a.getMainSample().getNumSamples(), 0);
    EXPECT_FALSE (marvoli::test::savedTree (p).hasProperty (StateIds::mainSampleBinary));
    EXPECT_FALSE (a.hasMainSample());
}

TEST (SavedState, WhatPlaysAfterARestoreIsWhatTheNextSaveKeeps)
{
    // Project A has a main sample and a take in every slot of variation 2; project B has neither.
    // After B is restored over A, then saved and restored again, what is heard must not change.
    AudioFixtures files;
    juce::MemoryBlock projectB;
    {
        TarnikAudioProcessor b;
        b.getSampleStore().loadVariationFile (0, 0, files.writeWav ("b.wav", AudioFixtures::ramp (1, 2000)));
        projectB = save (b);
    }

    auto listen = [] (TarnikAudioProcessor& p)
    {
        // Rewound and dry, two notes play step 0 (variation 1) and step 1 (variation 2).
        auto* effects = p.parameters.getParameter (ParameterIDs::effectsOn);
        effects->setValueNotifyingHost (0.0f);
        p.prepareToPlay (48000.0, 256);
        p.rewindPlayback();

        std::vector<float> heard;
        for (int note = 0; note < 2; ++note)
        {
            juce::AudioBuffer<float> out (2, 256);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 0);
            p.processBlock (out, midi);
            for (int c = 0; c < 2; ++c)
                heard.insert (heard.end(), out.getReadPointer (c), out.getReadPointer (c) + 256);
        }
        return heard;
    };

    for (bool mainInB : { false, true })
    {
        SCOPED_TRACE (mainInB ? "B has a main sample" : "B has no main sample");
        auto stateB = projectB;
        if (mainInB)
        {
            TarnikAudioProcessor b;
            restore (b, projectB);
            b.getSampleStore().loadMainSample (files.writeWav ("b-main.wav", AudioFixtures::ramp (1, 500)));
            stateB = save (b);
        }

        TarnikAudioProcessor a;
        a.getSampleStore().loadMainSample (files.writeWav ("a-main.wav", AudioFixtures::ramp (2, 4000)));
        for (int k = 0; k < 3; ++k)
            a.getSampleStore().loadVariationFile (
                1, k, files.writeWav ("a" + juce::String (k) + ".wav", AudioFixtures::ramp (2, 3000)));

        restore (a, stateB);
        const auto heard = listen (a);
        ASSERT_GT (*std::max_element (heard.begin(), heard.end()), 0.0f) << "B's take plays";

        TarnikAudioProcessor reopened;
        restore (reopened, save (a));
        EXPECT_EQ (listen (reopened), heard);
        EXPECT_EQ (save (reopened), save (a));

        TarnikAudioProcessor fresh;
        restore (fresh, stateB);
        EXPECT_EQ (listen (fresh), heard) << "B sounds as B, whatever was loaded before it";
    }
}

TEST (SavedState, SaveCarriesAParameterMovedJustBefore)
{
    TarnikAudioProcessor p;
    const auto untouched = save (p);

    // A host move, saved at once: the parameter tree has not copied it into its "PARAM" yet.
    auto* mix = p.parameters.getParameter (ParameterIDs::mix);
    mix->setValueNotifyingHost (mix->convertTo0to1 (12.5f));
    const auto moved = save (p);
    EXPECT_NE (moved, untouched);

    TarnikAudioProcessor reopened;
    restore (reopened, moved);
    EXPECT_FLOAT_EQ (reopened.parameters.getRawParameterValue (ParameterIDs::mix)->load(), 12.5f);

    // The same bytes the tree gives once it has caught up.
    p.parameters.copyState();
    EXPECT_EQ (save (p), moved);
    EXPECT_EQ (moved, frameworkBytes (p.parameters.state, {}));
}

TEST (SavedState, AProjectSavedBeforeVelocityExistedOpensAtZeroAndPlaysAsSaved)
{
    // A state as the code before the velocity parameter wrote it: this build's save of the same
    // project without its velocity PARAM (nothing else in a save depends on the parameter).
    AudioFixtures files;
    juce::MemoryBlock oldState;
    {
        TarnikAudioProcessor source;
        source.getSampleStore().loadMainSample (files.writeWav ("main.wav", AudioFixtures::ramp (2, 3000)));
        source.getSampleStore().loadVariationFile (1, 0, files.writeWav ("take.wav", AudioFixtures::ramp (1, 3000)));
        auto xml = text (save (source));
        const auto at = xml.find ("<PARAM id=\"velocity\"");
        ASSERT_NE (at, std::string::npos);
        xml.erase (at, xml.find ("/>", at) + 2 - at);
        ASSERT_EQ (xml.find ("velocity"), std::string::npos);
        oldState = frame (xml);
    }

    auto listen = [] (TarnikAudioProcessor& p, int velocity)
    {
        // Rewound, dry and quiet, one note plays the main sample and step 1 (variation 2).
        auto* effects = p.parameters.getParameter (ParameterIDs::effectsOn);
        effects->setValueNotifyingHost (0.0f);
        p.prepareToPlay (48000.0, 256);
        p.rewindPlayback();
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer midi;
        p.processBlock (out, midi); // what played before fades out

        midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) velocity), 0);
        p.processBlock (out, midi);
        return std::vector<float> (out.getReadPointer (0), out.getReadPointer (0) + 256);
    };

    // As it played when it was saved: the note's velocity changed nothing.
    TarnikAudioProcessor fresh;
    restore (fresh, oldState);
    const auto asSaved = listen (fresh, 100);
    ASSERT_GT (*std::max_element (asSaved.begin(), asSaved.end()), 0.0f) << "the project plays";
    EXPECT_EQ (fresh.parameters.getRawParameterValue (ParameterIDs::velocity)->load(), 0.0f);

    // Restored over an instance playing with velocity, the old project still opens at 0.
    TarnikAudioProcessor p;
    p.getSampleStore().loadMainSample (files.directory().getChildFile ("main.wav"));
    auto* velocity = p.parameters.getParameter (ParameterIDs::velocity);
    velocity->setValueNotifyingHost (1.0f);
    ASSERT_NE (listen (p, 1), listen (p, 127)) << "velocity counts before the restore";
    restore (p, oldState);
    marvoli::test::pumpMessages(); // the message thread takes the restored tree
    EXPECT_EQ (p.parameters.getRawParameterValue (ParameterIDs::velocity)->load(), 0.0f);
    EXPECT_EQ (velocity->getValue(), 0.0f);
    for (int v : { 1, 64, 127 })
        EXPECT_EQ (listen (p, v), asSaved) << "velocity " << v;

    // Its next save keeps the 0, and sounds the same again.
    const auto resaved = save (p);
    EXPECT_NE (text (resaved).find ("<PARAM id=\"velocity\" value=\"0.0\"/>"), std::string::npos);
    TarnikAudioProcessor reopened;
    restore (reopened, resaved);
    EXPECT_EQ (listen (reopened, 1), asSaved);
}

TEST (SavedState, ShortMainSampleDataIsPaddedWithZeros)
{
    // Two channels × 4 frames announced; 3.5 values of data arrive: the third starts frame 1, the
    // half value after it reads as 0.
    auto data = floats ({ 0.25f, -0.5f, 0.75f });
    data.append ("\x01\x02", 2);
    const auto xml = "<Parameters mainSampleNumCh=\"2\" mainSampleNumSamples=\"4\" mainSampleBinary=\""
                     + juce::Base64::toBase64 (data.getData(), data.getSize()).toStdString() + "\"/>";

    TarnikAudioProcessor p;
    const auto& a = p.getEngine();
    restore (p, frame (xml));

    const auto& buffer = a.getMainSample();
    ASSERT_EQ (buffer.getNumChannels(), 2);
    ASSERT_EQ (buffer.getNumSamples(), 4);
    EXPECT_EQ (buffer.getSample (0, 0), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 0), -0.5f);
    EXPECT_EQ (buffer.getSample (0, 1), 0.75f);
    EXPECT_EQ (buffer.getSample (1, 1), 0.0f);
    for (int i = 2; i < 4; ++i)
        EXPECT_TRUE (buffer.getSample (0, i) == 0.0f && buffer.getSample (1, i) == 0.0f) << i;
    // The stored bytes, not the padded sound, go back into a save.
    EXPECT_EQ (marvoli::test::savedSoundBytes (p, StateIds::mainSampleBinary), data);
    EXPECT_TRUE (a.hasMainSample());
}

TEST (SavedState, HostileShapesNeverAllocateFarBeyondTheState)
{
    const auto data = floats ({ 1.0f, 2.0f, 3.0f, 4.0f });
    const auto text = juce::Base64::toBase64 (data.getData(), data.getSize()).toStdString();

    struct Case
    {
        const char* channels;
        const char* frames;
        int expectChannels;
        int expectFrames;
    };
    const Case cases[] {
        { "2", "2", 2, 2 },
        { "1", "2147483647", 1, 16392 }, // padding bounded: 2 × 16 bytes + 64 KiB of floats
        { "2147483647", "1", 0, 0 }, // more channels than any sound
        { "64", "1000000", 64, 256 },
        { "65", "1", 0, 0 },
        { "-3", "4", 0, 4 },
        { "2", "-4", 2, 0 },
        { "two", "4", 0, 4 }, // non-numeric reads as 0
        { "", "", 0, 0 },
    };

    for (const auto& c : cases)
    {
        TarnikAudioProcessor p;
        const auto& a = p.getEngine();
        restore (p, frame (std::string ("<Parameters mainSampleNumCh=\"") + c.channels + "\" mainSampleNumSamples=\""
                           + c.frames + "\" mainSampleBinary=\"" + text + "\" variation0_slot0_binary=\"" + text
                           + "\" variation0_slot0_binary_numCh=\"" + c.channels + "\" variation0_slot0_binary_numSm=\""
                           + c.frames + "\"/>"));

        for (const auto* buffer : { &a.getMainSample(), &a.getSlotSound (0, 0) })
        {
            EXPECT_EQ (buffer->getNumChannels(), c.expectChannels) << c.channels << " × " << c.frames;
            EXPECT_EQ (buffer->getNumSamples(), c.expectFrames) << c.channels << " × " << c.frames;
        }
    }
}

TEST (SavedState, EachMalformedSequenceReadsAsReplacementCharacters)
{
    // One U+FFFD for every byte that does not begin a well-formed sequence; a well-formed sequence
    // of any length passes as it is.
    const std::string replacement = "\xef\xbf\xbd";
    const struct
    {
        const char* name;
        std::string text, expected;
    } cases[] {
        { "four bytes, plane 1 to 3", "\xf1\x80\x80\x80", "\xf1\x80\x80\x80" },
        { "four bytes, last one missing",
          "\xf1\x80\x80"
          "A",
          replacement + replacement + replacement + "A" },
        { "four bytes, third one missing",
          "\xf2\x80"
          "AB",
          replacement + replacement + "AB" },
        { "four bytes, overlong", "\xf0\x8f\x80\x80", replacement + replacement + replacement + replacement },
        { "four bytes, beyond U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement },
        { "three bytes, a surrogate", "\xed\xa0\x80", replacement + replacement + replacement },
        { "three bytes, overlong", "\xe0\x80\x80", replacement + replacement + replacement },
        { "two bytes, overlong", "\xc1\x81", replacement + replacement },
        { "a lead byte that never leads",
          "\xf8"
          "A",
          replacement + "A" },
    };

    for (const auto& c : cases)
    {
        const auto block = frame ("<Parameters a=\"<" + c.text + ">\"/>");
        const auto read = StateFormat::read (block.getData(), block.getSize(), "a");
        ASSERT_TRUE (read.has_value()) << c.name;
        EXPECT_EQ (read->attributeValue, juce::String (juce::CharPointer_UTF8 (("<" + c.expected + ">").c_str())))
            << c.name;
    }

    // A character reference to a surrogate or beyond Unicode reads as one replacement character,
    // at the edges of those ranges as inside them.
    for (const auto* reference : { "&#55296;", "&#56000;", "&#57343;", "&#1114112;", "&#x110000;" })
    {
        const auto block = frame (std::string ("<Parameters a=\"x") + reference + "y\"/>");
        const auto read = StateFormat::read (block.getData(), block.getSize(), "a");
        ASSERT_TRUE (read.has_value()) << reference;
        EXPECT_EQ (read->tree.getProperty ("a").toString(), juce::String (juce::CharPointer_UTF8 ("x\xef\xbf\xbdy")))
            << reference;
    }

    // Malformed text in a state cut short anywhere is read up to the cut and never past it: what
    // an attribute gives is a beginning of its whole value, or the state is refused.
    const std::string whole =
        "<Parameters a=\"bad \xc3\x28 \xf1\x80\" b=\"x\"><PARAM id=\"mix\" value=\"2\"/></Parameters>";
    const auto wholeValue = juce::String (juce::CharPointer_UTF8 ("bad \xef\xbf\xbd( \xef\xbf\xbd\xef\xbf\xbd"));
    for (size_t length = 1; length < whole.size(); ++length)
    {
        const auto block = frame (whole.substr (0, length));
        if (const auto read = StateFormat::read (block.getData(), block.getSize(), "a"))
            EXPECT_TRUE (wholeValue.startsWith (read->attributeValue)) << length << ": " << read->attributeValue;
    }
}

TEST (SavedState, MalformedTextIsCleanedSoThatTheStateSavesBackUnchanged)
{
    {
        // Malformed UTF-8 reads as U+FFFD (the framework's parser would run past such text).
        const auto block = frame ("<Parameters a=\"bad \xc3\x28 \xe2\x99\"><!-- -->\xf7</Parameters>");
        const auto read = StateFormat::read (block.getData(), block.getSize(), "a");
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->attributeValue,
                   juce::String (juce::CharPointer_UTF8 ("bad \xef\xbf\xbd( \xef\xbf\xbd\xef\xbf\xbd")));
    }
    {
        // A repeated attribute is kept once, in its first place with its last value, as it is saved.
        const auto block = frame (R"(<Parameters a="1" b="x" a="2"/>)");
        const auto read = StateFormat::read (block.getData(), block.getSize(), "a");
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->tree.getNumProperties(), 2);
        EXPECT_EQ (read->tree.getPropertyName (0).toString(), "a");
        EXPECT_EQ (read->attributeValue, "2");
    }

    // Stray continuation bytes, a sequence cut short, a stray byte right after a whole sequence,
    // character references beyond Unicode and a surrogate: the framework's parser keeps them as
    // bytes its writer saves as other characters. The tree holds valid text in their place, also
    // where the framework's bytes read back as a valid character (0x400041 is written as an
    // overlong 'A', equal to 'A' in a comparison of strings).
    const std::string values[] { "take\x9a\xa0one",
                                 "take\xed\x80one",
                                 "take\xed\x9f\xbf\xffone",
                                 "take&#2097184;one",
                                 "take&#4194369;one",
                                 "take&#55296;one",
                                 "plain" };

    for (const auto& value : values)
    {
        TarnikAudioProcessor p;
        restore (p, frame ("<Parameters variation1slot1FilePath=\"" + value
                           + "\"><PARAM id=\"mix\" value=\"20.0\"/></Parameters>"));
        ASSERT_TRUE (p.parameters.state.hasProperty ("variation1slot1FilePath")) << value;
        const auto kept = p.parameters.state.getProperty ("variation1slot1FilePath").toString();
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (kept.toRawUTF8(), (int) kept.getNumBytesAsUTF8())) << value;

        const auto first = save (p);
        restore (p, first);
        EXPECT_EQ (save (p), first) << value;
    }
}

TEST (SavedState, EachSoundIsHeldOnceAndItsTextSavedBackAsItCame)
{
    // A text that its sound gives back is dropped from the tree after a restore (the save makes it
    // again from the audio); any other is kept and written as it came.
    const auto data = floats ({ 0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.0f });
    const auto canonical = juce::Base64::toBase64 (data.getData(), data.getSize()).toStdString();
    const auto shortData = floats ({ 0.5f, -0.25f });
    const auto shortText = juce::Base64::toBase64 (shortData.getData(), shortData.getSize()).toStdString();

    struct Case
    {
        const char* name;
        std::string text;
        int channels, frames;
        bool heldAsAudioAlone;
    };
    const Case cases[] {
        { "canonical", canonical, 2, 3, true },
        { "mono reading of the same data", canonical, 1, 6, true },
        { "shape longer than the data", shortText, 2, 3, false },
        { "shape shorter than the data", canonical, 1, 4, false },
        { "unused bits set in the last group", "AAAAAB==", 1, 1, false },
        { "padding left out", "AAAAAA", 1, 1, false },
        { "trailing garbage", canonical + "!!", 2, 3, false },
        { "empty text, empty shape", "", 0, 0, true },
    };

    for (const auto& c : cases)
    {
        const auto channels = std::to_string (c.channels), frames = std::to_string (c.frames);
        const auto block = frame ("<Parameters mainSampleNumCh=\"" + channels + "\" mainSampleNumSamples=\"" + frames
                                  + "\" mainSampleBinary=\"" + c.text + "\" variation0_slot0_binary=\"" + c.text
                                  + "\" variation0_slot0_binary_numCh=\"" + channels
                                  + "\" variation0_slot0_binary_numSm=\"" + frames + "\"/>");
        TarnikAudioProcessor p;
        restore (p, block);
        const auto resaved = save (p);
        const auto read = StateFormat::read (resaved.getData(), resaved.getSize(), StateIds::mainSampleBinary);
        ASSERT_TRUE (read.has_value()) << c.name;
        EXPECT_EQ (p.parameters.state[StateIds::slotKeys (0, 0).binary].isVoid(), c.heldAsAudioAlone) << c.name;
        EXPECT_EQ (read->tree[StateIds::slotKeys (0, 0).binary].toString().toStdString(), c.text) << c.name;

        // The main sample's text is written from its stored bytes, as it always was.
        const auto bytes = Base64Codec::decodeToBlock (juce::String (c.text));
        const auto expected =
            bytes.isEmpty() ? c.text : juce::Base64::toBase64 (bytes.getData(), bytes.getSize()).toStdString();
        EXPECT_EQ (read->tree[StateIds::mainSampleBinary].toString().toStdString(), expected) << c.name;
        EXPECT_EQ (save (p), resaved) << c.name;
    }
}

TEST (SavedState, MainSampleRestoresAndSavesTheSameWhetherItsTextIsReadInPlaceOrUnescaped)
{
    // A long text is decoded straight into the audio where that gives back its bytes, and through
    // a block otherwise; either way, and whether or not its text came with entities, the samples
    // are those of the block and a save writes the block's text.
    constexpr int frames = 2 * 3 * 4096 + 5; // over three of the pieces the text is decoded in
    juce::MemoryBlock data ((size_t) frames * 8);
    juce::Random (5).fillBitsRandomly (data.getData(), data.getSize());
    const auto canonical = juce::Base64::toBase64 (data.getData(), data.getSize()).toStdString();
    auto damagedAt = [&canonical] (size_t at)
    {
        auto text = canonical;
        text[at] = '*';
        return text;
    };

    struct Case
    {
        const char* name;
        std::string text;
        int channels, frames;
    };
    const Case cases[] {
        { "canonical", canonical, 2, frames },
        { "mono reading of the same data", canonical, 1, 2 * frames },
        { "shape longer than the data", canonical, 2, frames + 1 },
        { "shape shorter than the data", canonical, 2, frames - 1 },
        { "more channels than any sound", canonical, 65, 1 },
        { "damaged in the middle", damagedAt (canonical.size() / 2), 2, frames },
        { "cut short", canonical.substr (0, canonical.size() - 6), 2, frames },
        { "padding to spare", canonical + "==", 2, frames },
        { "trailing garbage", canonical + "!!", 2, frames },
        { "a group after the data", canonical.substr (0, canonical.size() - 4) + "AAAA", 2, frames },
        { "unused bits set in the last group", "AAAAAB==", 1, 1 },
        { "padding left out", "AAAAAA", 1, 1 },
        { "text that gives no bytes", "!" + canonical, 2, frames },
        { "a lone character", "Q", 1, 1 },
    };

    for (const auto& c : cases)
    {
        // What the block path gives: the bytes before any damage, padded or cut to the shape; no
        // sound at all where there are none.
        const auto bytes = Base64Codec::decodeToBlock (juce::String (c.text));
        const auto shape = InterleavedSampleBlock::limitShape (c.channels, c.frames, bytes.getSize());
        const auto expectedAudio = bytes.isEmpty()
                                       ? juce::AudioBuffer<float>()
                                       : InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), shape);
        const auto expectedText =
            bytes.isEmpty() ? c.text : juce::Base64::toBase64 (bytes.getData(), bytes.getSize()).toStdString();

        const auto escaped = "&#" + std::to_string ((int) c.text[0]) + ";" + c.text.substr (1);
        juce::MemoryBlock firstSave;

        for (const auto& text : { c.text, escaped })
        {
            const auto block =
                frame ("<Parameters mainSampleNumCh=\"" + std::to_string (c.channels) + "\" mainSampleNumSamples=\""
                       + std::to_string (c.frames) + "\" mainSampleBinary=\"" + text + "\" after=\"1\"/>");
            TarnikAudioProcessor p;
            restore (p, block);

            const auto& audio = p.getEngine().getMainSample();
            ASSERT_EQ (audio.getNumChannels(), expectedAudio.getNumChannels()) << c.name;
            ASSERT_EQ (audio.getNumSamples(), expectedAudio.getNumSamples()) << c.name;
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                EXPECT_EQ (std::memcmp (audio.getReadPointer (ch), expectedAudio.getReadPointer (ch),
                                        (size_t) audio.getNumSamples() * 4),
                           0)
                    << c.name << ", channel " << ch;

            const auto resaved = save (p);
            const auto read = StateFormat::read (resaved.getData(), resaved.getSize(), StateIds::mainSampleBinary);
            ASSERT_TRUE (read.has_value()) << c.name;
            EXPECT_TRUE (read->attributeValue.toStdString() == expectedText) << c.name; // hundreds of kB: not printed
            EXPECT_EQ (read->tree.getPropertyName (2), StateIds::mainSampleBinary) << c.name; // in its place

            // The escaped text saves to the same bytes, and a save after another restore is the same.
            if (firstSave.isEmpty())
                firstSave = resaved;
            EXPECT_EQ (resaved, firstSave) << c.name;
            restore (p, resaved);
            EXPECT_EQ (save (p), resaved) << c.name;
        }
    }
}

TEST (SavedState, TheFingerprintChangesWheneverASaveWouldWriteOtherBytes)
{
    // An app that keeps its state in a file skips a save whose fingerprint matches the file's: a
    // change the fingerprint missed would be lost at the close.
    AudioFixtures files;
    TarnikAudioProcessor p;
    fill (p, files);
    p.prepareToPlay (48000.0, 256);
    const auto otherProject = save (p);

    auto ramp = AudioFixtures::ramp;
    auto scaled = [] (juce::AudioBuffer<float> audio)
    {
        audio.applyGain (0.5f);
        return audio;
    };
    auto playNote = [&p]
    {
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 0);
        p.processBlock (out, midi);
    };

    struct Change
    {
        const char* what;
        std::function<void()> make;
        bool changesBytes;
    };
    const Change changes[] {
        { "nothing", [] {}, false },
        { "a parameter moved by the host",
          [&p]
          {
              auto* mix = p.parameters.getParameter (ParameterIDs::mix);
              mix->setValueNotifyingHost (mix->convertTo0to1 (40.0f));
          },
          true },
        { "a pad of the pattern",
          [&p]
          {
              p.parameters.state.getChildWithName (StateIds::sequencerState)
                  .getChild (3)
                  .setProperty (StateIds::value, 5, nullptr);
          },
          true },
        { "a take into an empty slot",
          [&] { p.getSampleStore().loadVariationFile (5, 0, files.writeWav ("d.wav", ramp (1, 300))); }, true },
        // The same file name, shape and rate: only the audio tells the two apart.
        { "a take replaced by one of the same name and shape",
          [&] { p.getSampleStore().loadVariationFile (0, 0, files.writeWav ("a.wav", scaled (ramp (1, 500)))); },
          true },
        { "a take replaced by the same file again",
          [&] { p.getSampleStore().loadVariationFile (0, 0, files.writeWav ("a.wav", scaled (ramp (1, 500)))); },
          false },
        { "a take removed", [&p] { p.getSampleStore().clearVariationFile (3, 1); }, true },
        { "the main sample replaced by one of the same name and shape",
          [&] { p.getSampleStore().loadMainSample (files.writeWav ("main.wav", scaled (ramp (2, 3001)))); }, true },
        { "a note played", playNote, true },
        { "a project restored", [&] { restore (p, otherProject); }, true },
    };

    for (const auto& change : changes)
    {
        const auto before = p.getStateFingerprint();
        const auto bytesBefore = save (p);
        change.make();
        marvoli::test::pumpMessages(); // what the message thread was told
        const auto after = p.getStateFingerprint();
        const auto bytesAfter = save (p);

        EXPECT_EQ (bytesAfter != bytesBefore, change.changesBytes) << change.what;
        if (bytesAfter != bytesBefore)
            EXPECT_NE (after, before) << change.what << ": the saved bytes changed, the fingerprint did not";
    }

    // Nothing between two fingerprints, or only the message thread taking a restored project: the
    // same, so the app need not make the state again.
    restore (p, otherProject);
    const auto restored = p.getStateFingerprint();
    marvoli::test::pumpMessages();
    EXPECT_EQ (p.getStateFingerprint(), restored);
    EXPECT_EQ (p.getStateFingerprint(), p.getStateFingerprint());
}

// A save that finds a slot's text asked for after its sound has gone (a clear between the save's
// look at the tree and its look at the sounds) writes the slot with no text, never a stray byte.
TEST (SavedState, ASlotWhoseSoundWentBeforeTheSaveIsWrittenWithoutText)
{
    TarnikAudioProcessor p;
    const auto& key = StateIds::slotKeys (2, 1).binary;
    p.parameters.state.setProperty (key, juce::var(), nullptr); // asks for the text of an empty slot
    const auto xml = juce::parseXML (juce::String (text (save (p))));
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasAttribute (key.toString()));
    EXPECT_EQ (xml->getStringAttribute (key.toString()), juce::String());
}
