#include "state/SlotsModel.h"
#include "plugin/PluginProcessor.h"
#include "state/Parameters.h"
#include "state/StateIds.h"
#include "state/WindowSettings.h"
#include "support/AudioFixtures.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

using namespace marvoli;
using marvoli::test::sameAudio;

namespace
{
/** A processor whose slots model is used as the window uses it, with three different sounds. */
struct SlotsFixture
{
    SlotsModel& slots() { return processor.getSlots(); }
    const juce::AudioBuffer<float>& audio (int v, int k) { return processor.getEngine().getSlotSound (v, k); }
    juce::ValueTree& state() { return processor.parameters.state; }

    TarnikAudioProcessor processor;
    AudioFixtures files;
    const juce::AudioBuffer<float> first = AudioFixtures::ramp (2, 900), third = AudioFixtures::ramp (1, 300);
    const juce::File a = files.writeWav ("a.wav", first), c = files.writeWav ("c.wav", third);
};
} // namespace

TEST (SlotsModel, PasteReadsEachCopiedTakeAgainOrFallsBackToItsStoredAudio)
{
    enum class Source
    {
        onDisk, // the file is still there (rewritten since the copy: it is read again)
        goneWithAudio, // the file has gone; the slot's audio is stored in the state
        goneWithoutAudio, // the file has gone and the state only names it
        relativePath, // the state names the file by a path that leads nowhere
        empty // the copied slot held no take
    };

    struct Case
    {
        const char* name;
        Source source;
        bool filled;
        bool fromStoredAudio; // else from disk (when filled)
    };

    const Case cases[] { { "file still on disk", Source::onDisk, true, false },
                         { "file gone, audio stored", Source::goneWithAudio, true, true },
                         { "file gone, nothing stored", Source::goneWithoutAudio, false, false },
                         { "relative path", Source::relativePath, false, false },
                         { "nothing in the slot", Source::empty, false, false } };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        SlotsFixture f;
        auto& slots = f.slots();

        // Variation 0: the case's first slot and a take on disk in the second.
        if (test.source != Source::empty)
            slots.loadFile (0, 0, f.a);
        slots.loadFile (0, 1, f.c);
        slots.setVolume (0, 0, -3.0f);
        slots.setVolume (0, 1, -6.0f);
        if (test.source == Source::goneWithoutAudio)
            f.state().removeProperty (StateIds::slotKeys (0, 0).binary, nullptr);
        if (test.source == Source::relativePath)
            f.state().setProperty (StateIds::slotKeys (0, 0).filePath, "a.wav", nullptr);

        // Variation 5 holds takes of its own in every slot, and a volume of its own in the first.
        for (int k = 0; k < numSlots; ++k)
            slots.loadFile (5, k, f.c);
        slots.setVolume (5, 0, -10.0f);

        const auto copy = slots.copyVariation (0);
        ASSERT_FALSE (copy.isEmpty());
        if (test.source == Source::onDisk)
            f.files.writeWav ("a.wav", f.third);
        else
            f.a.deleteFile();

        const auto filled = slots.pasteVariation (5, copy);
        ASSERT_TRUE (filled.has_value());
        EXPECT_EQ (*filled, (SlotsModel::SlotFlags { test.filled, true, false }));

        EXPECT_EQ (slots.holdsTake (5, 0), test.filled);
        EXPECT_EQ (slots.getFilePath (5, 0), test.filled ? f.a.getFullPathName() : juce::String());
        EXPECT_EQ (slots.getFileName (5, 0), test.filled ? "a.wav" : "");
        if (test.filled)
            EXPECT_TRUE (sameAudio (f.audio (5, 0), test.fromStoredAudio ? f.first : f.third));
        else
            EXPECT_EQ (f.audio (5, 0).getNumSamples(), 0);
        EXPECT_FLOAT_EQ (slots.getVolume (5, 0), test.filled ? -3.0f : -10.0f);

        // The second slot reads its file again; the third, which the copy had nothing for, is emptied.
        EXPECT_TRUE (sameAudio (f.audio (5, 1), f.third));
        EXPECT_FLOAT_EQ (slots.getVolume (5, 1), -6.0f);
        EXPECT_FALSE (slots.holdsTake (5, 2));
        EXPECT_EQ (f.audio (5, 2).getNumSamples(), 0);
        EXPECT_TRUE (slots.getStoredTake (5, 2).isEmpty());
    }
}

TEST (SlotsModel, NothingToCopyOrNowhereToPasteChangesNothing)
{
    SlotsFixture f;
    auto& slots = f.slots();
    slots.loadFile (2, 0, f.a);
    const auto held = slots.copyVariation (2);
    const auto before = f.state().createCopy();

    for (int v : { 3, -1, numVariations }) // no takes; outside the variations
        EXPECT_TRUE (slots.copyVariation (v).isEmpty()) << v;

    EXPECT_FALSE (slots.pasteVariation (2, slots.copyVariation (3)).has_value());
    EXPECT_FALSE (slots.pasteVariation (-1, held).has_value());
    EXPECT_FALSE (slots.pasteVariation (numVariations, held).has_value());
    EXPECT_FALSE (slots.clearVariation (numVariations));
    slots.clear (2, numSlots);
    slots.loadFile (-1, 0, f.c);

    EXPECT_TRUE (f.state().isEquivalentTo (before));
    EXPECT_TRUE (sameAudio (f.audio (2, 0), f.first));
}

TEST (SlotsModel, ClearEmptiesTakesPathsAndStoredAudioButKeepsVolumes)
{
    SlotsFixture f;
    auto& slots = f.slots();
    slots.loadFile (4, 0, f.a);
    slots.loadFile (4, 2, f.c);
    slots.setVolume (4, 0, -3.0f);
    slots.setVolume (4, 2, -7.5f);
    slots.loadFile (1, 0, f.a);
    ASSERT_FALSE (slots.getStoredTake (4, 0).isEmpty());

    slots.clear (4, 2);
    EXPECT_TRUE (slots.holdsTake (4, 0));
    EXPECT_FALSE (slots.holdsTake (4, 2));

    ASSERT_TRUE (slots.clearVariation (4));
    for (int k = 0; k < numSlots; ++k)
    {
        EXPECT_FALSE (slots.holdsTake (4, k)) << k;
        EXPECT_TRUE (slots.getStoredTake (4, k).isEmpty()) << k;
        EXPECT_EQ (f.audio (4, k).getNumSamples(), 0) << k;
        EXPECT_FALSE (f.state().hasProperty (StateIds::slotKeys (4, k).binary)) << k;
    }
    EXPECT_FLOAT_EQ (slots.getVolume (4, 0), -3.0f);
    EXPECT_FLOAT_EQ (slots.getVolume (4, 2), -7.5f);
    EXPECT_TRUE (slots.holdsTake (1, 0)); // another variation is left alone
}

TEST (SlotsModel, VolumesAreTheSlotParametersInDecibelsAndAsTheHostSeesThem)
{
    SlotsFixture f;
    auto& slots = f.slots();
    auto* parameter = f.processor.parameters.getParameter (ParameterIDs::slotVolume (6, 1));
    ASSERT_NE (parameter, nullptr);

    slots.setVolume (6, 1, -12.0f);
    EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), -12.0f);
    EXPECT_FLOAT_EQ (slots.getVolume (6, 1), -12.0f);
    EXPECT_FLOAT_EQ (slots.getVolumeValue (6, 1), parameter->getValue());

    slots.setVolumeValue (6, 1, 0.25f);
    EXPECT_FLOAT_EQ (parameter->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (slots.getVolume (6, 1), parameter->convertFrom0to1 (0.25f));

    // Each slot has its own parameter: the neighbours keep their defaults.
    for (const auto& [v, k] : { std::pair { 6, 0 }, { 6, 2 }, { 5, 1 }, { 7, 1 } })
    {
        const auto* other = f.processor.parameters.getParameter (ParameterIDs::slotVolume (v, k));
        EXPECT_FLOAT_EQ (other->getValue(), other->getDefaultValue()) << v << "/" << k;
    }

    // A slot outside the variations has no volume and takes none.
    for (const auto& [v, k] : { std::pair { -1, 0 }, { numVariations, 0 }, { 0, numSlots } })
    {
        slots.setVolume (v, k, -20.0f);
        EXPECT_EQ (slots.getVolume (v, k), 0.0f);
        EXPECT_EQ (slots.getVolumeValue (v, k), 0.0f);
    }
    EXPECT_FLOAT_EQ (parameter->getValue(), 0.25f);
}

TEST (SlotsModel, MainSampleFileIsNamedOnlyWhenItCameFromAFile)
{
    SlotsFixture f;
    EXPECT_EQ (f.slots().getMainSamplePath(), "");
    EXPECT_EQ (f.slots().getMainSampleFileName(), "");

    f.processor.getSampleStore().loadMainSample (f.a);
    EXPECT_EQ (f.slots().getMainSamplePath(), f.a.getFullPathName());
    EXPECT_EQ (f.slots().getMainSampleFileName(), "a.wav");
}

//==============================================================================
TEST (WindowSettings, StoredValuesReadAsTheWindowShowsThem)
{
    struct Case
    {
        const char* property;
        juce::var stored; // void: absent
        int expected;
    };

    const Case cases[] { { "uiPageNum", {}, 0 },        { "uiPageNum", 0, 0 },         { "uiPageNum", 1, 1 },
                         { "uiPageNum", 5, 1 },         { "uiPageNum", -1, 1 },        { "uiZoomPercent", {}, 100 },
                         { "uiZoomPercent", 150, 150 }, { "uiZoomPercent", 333, 333 }, { "uiSelectedRack", {}, 0 },
                         { "uiSelectedRack", 7, 7 },    { "uiSelectedRack", 8, 0 },    { "uiSelectedRack", -2, 0 } };

    for (const auto& test : cases)
    {
        juce::ValueTree root ("Parameters");
        if (! test.stored.isVoid())
            root.setProperty (test.property, test.stored, nullptr);

        const WindowSettings settings (root);
        const juce::String property (test.property);
        const int read = property == "uiPageNum"       ? settings.getPage()
                         : property == "uiZoomPercent" ? settings.getZoomPercent()
                                                       : settings.getSelectedRack();
        EXPECT_EQ (read, test.expected) << test.property << " = " << test.stored.toString();
    }
}

TEST (WindowSettings, WritesOnlyWhatChangesTheSavedState)
{
    juce::ValueTree root ("Parameters");
    WindowSettings settings (root);

    // The first rack is what an absent setting means: choosing it writes nothing, so a project that
    // never left it saves the same bytes. A zoom is always written once chosen.
    settings.setSelectedRack (0);
    EXPECT_FALSE (root.hasProperty (StateIds::uiSelectedRack));
    settings.setZoomPercent (100);
    EXPECT_EQ ((int) root[StateIds::uiZoomPercent], 100);

    settings.setSelectedRack (numVariations); // no such rack
    settings.setSelectedRack (-1);
    EXPECT_FALSE (root.hasProperty (StateIds::uiSelectedRack));

    settings.setSelectedRack (3);
    settings.setPage (1);
    EXPECT_EQ ((int) root[StateIds::uiSelectedRack], 3);
    EXPECT_EQ (settings.getSelectedRack(), 3);
    EXPECT_EQ (settings.getPage(), 1);

    // A restore replaces the tree: the settings read the new one.
    juce::ValueTree restored ("Parameters");
    restored.setProperty (StateIds::uiZoomPercent, 200, nullptr);
    root = restored;
    EXPECT_EQ (settings.getZoomPercent(), 200);
    EXPECT_EQ (settings.getSelectedRack(), 0);
    EXPECT_EQ (settings.getPage(), 0);
}
