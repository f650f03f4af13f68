// Every sound at its own pitch and length whatever the session's rate, through the whole plug-in:
// loaded from files, restored at another rate, prepared again at another rate, and states saved
// before sounds carried their rates.
#include "plugin/PluginProcessor.h"
#include "state/Base64Codec.h"
#include "state/StateFormat.h"
#include "state/StateIds.h"
#include "support/AudioFixtures.h"
#include "support/NotesAndSounds.h"
#include "support/PlaybackEngineTestAccess.h"
#include "support/SignalMeasures.h"
#include "support/StateRoundTrip.h"

#include <gtest/gtest.h>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
enum class Sound
{
    mainSample,
    take
};

const char* nameOf (Sound s)
{
    return s == Sound::mainSample ? "main sample" : "take";
}

/** A processor as a host runs it, prepared when the test says (before or after a restore), with the
    main sample undelayed, effects off and every note on variation index 1. */
struct Session
{
    TarnikAudioProcessor processor;
    double rate = 0.0;

    void prepare (double sampleRate)
    {
        rate = sampleRate;
        processor.prepareToPlay (rate, 512);
    }

    void set (const juce::String& id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** Channel 0 of `seconds` of output from a note at the start. */
    std::vector<float> listen (double seconds, float mix = 100.0f)
    {
        set (ParameterIDs::effectsOn, 0.0f);
        set (ParameterIDs::mix, mix);
        auto pattern = processor.parameters.state.getChildWithName (StateIds::sequencerState);
        for (int step = 0; step < stepsPerRow; ++step)
            pattern.getChild (step).setProperty (StateIds::value, 2, nullptr);

        std::vector<float> heard;
        const int total = (int) std::ceil (seconds * rate);
        for (int done = 0; done < total; done += 512)
        {
            juce::AudioBuffer<float> out (2, 512);
            juce::MidiBuffer midi;
            if (done == 0)
                midi.addEvent (noteOn (24), 0);
            processor.processBlock (out, midi);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
        }
        pumpMessages();
        heard.resize ((size_t) total);
        return heard;
    }
};

/** A 440 Hz sine lasting 1 s plays at 440.0 +- 0.05 Hz for 1.000 s +- 1 ms. */
void expectRecordedPitchAndLength (const std::vector<float>& heard, double sessionRate)
{
    const auto length = soundingLength (heard);
    EXPECT_NEAR ((double) length / sessionRate, 1.0, 0.001);
    const auto margin = (size_t) (0.01 * sessionRate);
    EXPECT_NEAR (zeroCrossingFrequency (heard, sessionRate, margin, length - margin), 440.0, 0.05);
}

void load (TarnikAudioProcessor& p, Sound sound, const juce::File& file)
{
    if (sound == Sound::mainSample)
        p.getSampleStore().loadMainSample (file);
    else
        p.getSampleStore().loadVariationFile (1, 0, file);
}

/** The state with its sounds' rate keys taken out, as every state saved before them. */
juce::MemoryBlock withoutRateKeys (const juce::MemoryBlock& saved)
{
    auto read = StateFormat::read (saved.getData(), saved.getSize(), StateIds::mainSampleBinary);
    auto tree = read->tree;
    tree.removeProperty (StateIds::mainSampleRate, nullptr);
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            tree.removeProperty (StateIds::slotKeys (v, k).rate, nullptr);
    juce::MemoryBlock block;
    StateFormat::write (tree, StateIds::mainSampleBinary, Base64Codec::decodeToBlock (read->attributeValue), block);
    return block;
}

/** The state with every rate key it holds set to `text`. */
juce::MemoryBlock withRateKeysSetTo (const juce::MemoryBlock& saved, const juce::String& text)
{
    auto read = StateFormat::read (saved.getData(), saved.getSize(), StateIds::mainSampleBinary);
    auto tree = read->tree;
    tree.setProperty (StateIds::mainSampleRate, text, nullptr);
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            if (tree.hasProperty (StateIds::slotKeys (v, k).binary))
                tree.setProperty (StateIds::slotKeys (v, k).rate, text, nullptr);
    juce::MemoryBlock block;
    StateFormat::write (tree, StateIds::mainSampleBinary, Base64Codec::decodeToBlock (read->attributeValue), block);
    return block;
}

/** The Base64 text a state stores a sound as. */
juce::String storedText (const juce::MemoryBlock& saved, Sound sound)
{
    const auto read = StateFormat::read (saved.getData(), saved.getSize(), StateIds::mainSampleBinary);
    return sound == Sound::mainSample ? read->attributeValue
                                      : read->tree.getProperty (StateIds::slotKeys (1, 0).binary).toString();
}

double savedRate (const juce::MemoryBlock& saved, const juce::Identifier& key)
{
    const auto read = StateFormat::read (saved.getData(), saved.getSize(), StateIds::mainSampleBinary);
    return read->tree.getProperty (key, -1.0);
}
} // namespace

TEST (SoundRate, EverySoundPlaysAtItsRecordedPitchAndLengthAtEverySessionRate)
{
    AudioFixtures files;
    for (double fileRate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        const auto file = files.writeWav ("sine.wav", sine (440.0, fileRate, (int) fileRate), fileRate);
        for (double sessionRate : { 44100.0, 48000.0, 96000.0 })
        {
            for (auto sound : { Sound::mainSample, Sound::take })
            {
                SCOPED_TRACE (testing::Message()
                              << nameOf (sound) << " at " << fileRate << " Hz in a " << sessionRate << " Hz session");
                Session s;
                s.prepare (sessionRate);
                load (s.processor, sound, file);
                expectRecordedPitchAndLength (s.listen (1.1), sessionRate);
            }
        }
    }
}

TEST (SoundRate, RatesAreSavedBesideUnconvertedAudioAndFollowARestoreAndANewRate)
{
    // Saved in a 44.1 kHz session with 48 kHz sounds whose files are then gone; restored in a
    // 96 kHz session and prepared again at 22.05 kHz; restored before any prepareToPlay (as hosts
    // often do) and then prepared.
    AudioFixtures files;
    const auto file = files.writeWav ("sine.wav", sine (440.0, 48000.0, 48000), 48000.0);

    for (auto sound : { Sound::mainSample, Sound::take })
    {
        SCOPED_TRACE (nameOf (sound));
        juce::MemoryBlock saved;
        {
            Session source;
            source.prepare (44100.0);
            load (source.processor, sound, file);
            saved = save (source.processor);
        }

        const auto& rateKey = sound == Sound::mainSample ? StateIds::mainSampleRate : StateIds::slotKeys (1, 0).rate;
        const auto& framesKey =
            sound == Sound::mainSample ? StateIds::mainSampleNumSamples : StateIds::slotKeys (1, 0).numSm;
        EXPECT_EQ (savedRate (saved, rateKey), 48000.0);
        EXPECT_EQ ((int) savedRate (saved, framesKey), 48000) << "the stored audio is the file's, unconverted";

        const auto moved = files.directory().getChildFile ("gone.wav");
        ASSERT_TRUE (file.moveFileTo (moved));

        Session restored;
        restored.prepare (96000.0);
        restore (restored.processor, saved);
        expectRecordedPitchAndLength (restored.listen (1.1), 96000.0);

        restored.prepare (22050.0);
        expectRecordedPitchAndLength (restored.listen (1.1), 22050.0);
        const auto resaved = save (restored.processor);
        EXPECT_EQ (savedRate (resaved, rateKey), 48000.0);
        EXPECT_EQ (storedText (resaved, sound), storedText (saved, sound)) << "what is saved stays as it was";

        Session restoredFirst;
        restore (restoredFirst.processor, saved);
        restoredFirst.prepare (44100.0);
        expectRecordedPitchAndLength (restoredFirst.listen (1.1), 44100.0);

        ASSERT_TRUE (moved.moveFileTo (file));
    }
}

TEST (SoundRate, StatesWithoutRatesPlayAsBeforeAndSaveTheRateTheyWereTakenAt)
{
    // A state from before the rate keys: its sounds are taken to be at the session's rate, so a
    // note 24 plays them sample for sample as stored, whatever that rate is.
    AudioFixtures files;
    const auto mainAudio = AudioFixtures::ramp (1, 3000);
    const auto takeAudio = AudioFixtures::ramp (1, 2000);
    juce::MemoryBlock old;
    {
        TarnikAudioProcessor source;
        source.getSampleStore().loadMainSample (files.writeWav ("main.wav", mainAudio, 44100.0));
        source.getSampleStore().loadVariationFile (1, 0, files.writeWav ("take.wav", takeAudio, 44100.0));
        old = withoutRateKeys (save (source));
    }
    files.directory().deleteRecursively(); // the sounds come from the state
    ASSERT_EQ (savedRate (old, StateIds::mainSampleRate), -1.0);

    {
        // Restored and saved before any prepareToPlay: no rate is invented.
        TarnikAudioProcessor p;
        restore (p, old);
        EXPECT_EQ (save (p), old);
    }

    // Rate keys that no recording can have (damaged or hostile) count as missing.
    for (const auto* rateText : { "", "10", "-44100", "5e6" })
        for (double rate : { 48000.0, 96000.0 })
        {
            const auto state = juce::String (rateText).isEmpty() ? old : withRateKeysSetTo (old, rateText);
            for (bool restoreFirst : { false, true })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz session, " << (restoreFirst ? "restored" : "prepared")
                                                 << " first, rate keys \"" << rateText << "\"");
                Session s;
                if (restoreFirst)
                    restore (s.processor, state);
                s.prepare (rate);
                if (! restoreFirst)
                    restore (s.processor, state);

                // The main sample alone (mix 0), then the take with the main sample 24 dB down.
                auto heard = s.listen (4096.0 / rate, 0.0f);
                for (int i = 0; i < 4096; ++i)
                    ASSERT_EQ (heard[(size_t) i], i < 3000 ? mainAudio.getSample (0, i) : 0.0f) << "main, sample " << i;

                s.set (ParameterIDs::input, -24.0f);
                const float mainLevel = std::pow (10.0f, -24.0f / 20.0f);
                heard = s.listen (4096.0 / rate);
                for (int i = 0; i < 4096; ++i)
                    ASSERT_NEAR (heard[(size_t) i],
                                 (i < 2000 ? takeAudio.getSample (0, i) : 0.0f)
                                     + (i < 3000 ? mainAudio.getSample (0, i) * mainLevel : 0.0f),
                                 1.0e-6f)
                        << "take, sample " << i;

                // Saved with the rate they were taken at.
                const auto resaved = save (s.processor);
                EXPECT_EQ (savedRate (resaved, StateIds::mainSampleRate), rate);
                EXPECT_EQ (savedRate (resaved, StateIds::slotKeys (1, 0).rate), rate);
            }
        }
}
