// marvoli-render end to end: the tool loads the built VST3 bundle in its own process; these tests
// check its files against known sounds and against the processor run here, in-process.
#include "../support/AudioFixtures.h"
#include "../support/SignalMeasures.h"
#include "RenderToolRun.h"
#include "plugin/PluginProcessor.h"

#include "RenderOptions.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplesPerTick = 50; // 480 ticks per quarter at 120 bpm, 48 kHz

struct Note
{
    int position; // in samples, a multiple of samplesPerTick
    int number;
    int velocity = 100;
};

/** A standard MIDI file with each note held for `heldTicks` ticks. */
juce::File writeMidi (const AudioFixtures& fixtures, const juce::String& name, const std::vector<Note>& notes,
                      int heldTicks = 100)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (const auto& n : notes)
    {
        const double tick = n.position / samplesPerTick;
        track.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) n.velocity), tick);
        track.addEvent (juce::MidiMessage::noteOff (1, n.number), tick + heldTicks);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);

    auto file = fixtures.directory().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

/** The same notes as the processor gets them from a host, block by block. */
struct InProcessRender
{
    juce::AudioBuffer<float> audio; // the processor's own output, latency included
    int reportedLatency = 0;
};

InProcessRender renderInProcess (const juce::MemoryBlock& state, const std::vector<Note>& notes, int numSamples)
{
    TarnikAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);

    InProcessRender result;
    result.reportedLatency = processor.getLatencySamples();
    const int numBlocks = (numSamples + blockSize - 1) / blockSize;
    result.audio.setSize (processor.getTotalNumOutputChannels(), numBlocks * blockSize);
    juce::AudioBuffer<float> block (processor.getTotalNumOutputChannels(), blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        const int start = b * blockSize;
        juce::MidiBuffer midi;
        for (const auto& n : notes)
        {
            const int off = n.position + 100 * samplesPerTick;
            if (n.position >= start && n.position < start + blockSize)
                midi.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) n.velocity), n.position - start);
            if (off >= start && off < start + blockSize)
                midi.addEvent (juce::MidiMessage::noteOff (1, n.number), off - start);
        }
        block.clear();
        processor.processBlock (block, midi);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            result.audio.copyFrom (ch, start, block, ch, 0, blockSize);
    }
    processor.releaseResources();
    return result;
}

/** A stereo take holding one level for its whole length. */
juce::AudioBuffer<float> constantTake (float level, int frames)
{
    juce::AudioBuffer<float> take (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (take.getWritePointer (ch), level, frames);
    return take;
}

/** A mono main sample: one full-scale negative click, then silence. */
juce::AudioBuffer<float> clickSample()
{
    juce::AudioBuffer<float> click (1, 200);
    click.clear();
    click.setSample (0, 0, -1.0f);
    return click;
}

int firstIndexBelow (const juce::AudioBuffer<float>& audio, int from, int to, float level)
{
    for (int i = juce::jmax (0, from); i < juce::jmin (to, audio.getNumSamples()); ++i)
        if (audio.getSample (0, i) < level)
            return i;
    return -1;
}

float maxIn (const juce::AudioBuffer<float>& audio, int from, int to)
{
    float m = 0.0f;
    for (int i = juce::jmax (0, from); i < juce::jmin (to, audio.getNumSamples()); ++i)
        m = juce::jmax (m, audio.getSample (0, i));
    return m;
}

class RenderTool : public ::testing::Test
{
protected:
    AudioFixtures fixtures;

    juce::String path (const juce::String& name) const
    {
        return fixtures.directory().getChildFile (name).getFullPathName();
    }

    /** Eight variations whose takes hold the levels 0.1 … 0.8, a clicking main sample, mix 100 %. */
    juce::StringArray steppingVariationArgs() const
    {
        juce::StringArray args { "--main", fixtures.writeWav ("click.wav", clickSample()).getFullPathName(), "--param",
                                 "mix=100" };
        for (int v = 1; v <= 8; ++v)
            args.addArray (
                { "--slot",
                  juce::String (v) + ".1="
                      + fixtures.writeWav ("take" + juce::String (v) + ".wav", constantTake (0.1f * (float) v, 600))
                            .getFullPathName() });
        return args;
    }
};

//==============================================================================
TEST_F (RenderTool, NotesLandOnTheirSamplesAndStepThroughTheVariations)
{
    // Ten notes a fifth of a second apart, stepping through row 1: variations 2 to 8, then 1 to 3.
    std::vector<Note> notes;
    for (int i = 0; i < 10; ++i)
        notes.push_back ({ 12000 + i * 9600, 24 });
    const auto midi = writeMidi (fixtures, "steps.mid", notes);

    auto args = steppingVariationArgs();
    args.addArray ({ midi.getFullPathName(), "-o", path ("steps.wav"), "--bits", "32", "--save-state",
                     path ("steps.state"), "-q" });
    const auto run = runTool (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto audio = readWav (juce::File (path ("steps.wav")));
    ASSERT_EQ (audio.getNumChannels(), 2);

    // How late the processor plays its main sample, and the latency it reports: the tool removes
    // the reported latency, so the click sounds at its note's time once the two agree.
    juce::MemoryBlock state;
    ASSERT_TRUE (juce::File (path ("steps.state")).loadFileAsData (state));
    const auto reference = renderInProcess (state, notes, notes.back().position + 20000);
    const int mainDelay =
        firstIndexBelow (reference.audio, 0, reference.audio.getNumSamples(), -0.05f) - notes[0].position;
    ASSERT_GE (mainDelay, 0);
    const int shift = mainDelay - reference.reportedLatency;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const int t = notes[i].position;
        EXPECT_EQ (firstIndexBelow (audio, t - 6000, t + 6000, -0.05f), t + shift) << "note " << i;

        // A new instance's sequencer stands on step 0, so its first note plays step 1: variation 2.
        const float expectedLevel = 0.1f * (float) ((i + 1) % 8 + 1);
        EXPECT_NEAR (maxIn (audio, t - 6000, t + 6000), expectedLevel, 1.0e-6f) << "note " << i;
    }

    // --keep-latency keeps exactly the reported latency in front of the same audio.
    args.addArray ({ "--keep-latency", "-o", path ("kept.wav") });
    ASSERT_EQ (runTool (args).exitCode, 0);
    const auto kept = readWav (juce::File (path ("kept.wav")));
    ASSERT_EQ (kept.getNumSamples(), audio.getNumSamples() + reference.reportedLatency);
    EXPECT_EQ (kept.getMagnitude (0, reference.reportedLatency), 0.0f);
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            mismatches += kept.getSample (ch, i + reference.reportedLatency) != audio.getSample (ch, i) ? 1 : 0;
    EXPECT_EQ (mismatches, 0);
}

TEST_F (RenderTool, SeparateOutputsPutEachVariationOnItsOwnChannelsOfOneFile)
{
    // Ten notes stepping through variations 2 to 8, then 1 to 3, rendered as one mix and with every
    // variation on its own output. Each take ends in a tail below the silence threshold; the last
    // two notes come close together, so their tails heard together in the mix are above it, and the
    // render goes on as long as the mix does.
    std::vector<Note> notes;
    for (int i = 0; i < 9; ++i)
        notes.push_back ({ 12000 + i * 9600, 24 });
    notes.push_back ({ notes.back().position + 200, 24 });
    const auto midi = writeMidi (fixtures, "outputs.mid", notes);

    juce::StringArray args { "--main",  fixtures.writeWav ("click.wav", clickSample()).getFullPathName(),
                             "--param", "mix=100",
                             "--bits",  "32",
                             "-q",      midi.getFullPathName() };
    for (int v = 1; v <= 8; ++v)
    {
        auto take = constantTake (0.1f * (float) v, 600 + 4800);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (take.getWritePointer (ch, 600), 2.0e-5f, 4800);
        args.addArray (
            { "--slot", juce::String (v) + ".1="
                            + fixtures.writeWav ("tailed" + juce::String (v) + ".wav", take).getFullPathName() });
    }
    auto mixedArgs = args, separateArgs = args;
    mixedArgs.addArray ({ "-o", path ("mixed.wav") });
    separateArgs.addArray ({ "--outputs", "separate", "-o", path ("separate.wav") });
    ASSERT_EQ (runTool (mixedArgs).exitCode, 0);
    const auto run = runTool (separateArgs);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto mixed = readWav (juce::File (path ("mixed.wav")));
    const auto separate = readWav (juce::File (path ("separate.wav")));
    ASSERT_EQ (separate.getNumChannels(), 2 + 2 * 8);
    ASSERT_EQ (separate.getNumSamples(), mixed.getNumSamples());
    EXPECT_GT (mixed.getNumSamples(), notes.back().position + 600 + 4000) << "the tails heard together";

    // Every note's take on its variation's channels alone, at its level; the main channels keep the
    // main sample (its click is negative, the takes positive) and the rest of the mix.
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const int t = notes[i].position;
        const int v = (int) (i + 1) % 8; // 0-based
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::AudioBuffer<float> own (1, separate.getNumSamples());
            own.copyFrom (0, 0, separate, 2 + 2 * v + ch, 0, separate.getNumSamples());
            EXPECT_NEAR (maxIn (own, t - 6000, t + 6000), 0.1f * (float) (v + 1), 1.0e-6f) << "note " << i;
        }
    }
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < mixed.getNumSamples(); ++i)
        {
            float sum = separate.getSample (ch, i);
            for (int v = 0; v < 8; ++v)
                sum += separate.getSample (2 + 2 * v + ch, i);
            mismatches += std::abs (sum - mixed.getSample (ch, i)) > 1.0e-6f ? 1 : 0;
        }
    }
    EXPECT_EQ (mismatches, 0) << "the outputs together are the mix";
    EXPECT_LT (maxIn (separate, 0, separate.getNumSamples()), 0.05f) << "no take on the main output";
    EXPECT_GT (separate.getMagnitude (0, 0, separate.getNumSamples()), 0.5f) << "the main sample stays";
}

TEST_F (RenderTool, VelocitySetsTheLevelOfEachNoteAndIsSavedWithTheState)
{
    // Three notes stepping through variations 2, 3 and 4 (takes at 0.2, 0.3 and 0.4) at velocities
    // 127, 64 and 1: at --velocity 100 their takes sound at 0 dB, -11.65 dB and -39.95 dB.
    const std::vector<Note> notes { { 12000, 24, 127 }, { 21600, 24, 64 }, { 31200, 24, 1 } };
    const auto midi = writeMidi (fixtures, "dynamics.mid", notes);

    auto args = steppingVariationArgs();
    args.addArray ({ "--velocity", "100", midi.getFullPathName(), "-o", path ("dynamics.wav"), "--bits", "32",
                     "--save-state", path ("dynamics.state"), "-q" });
    const auto run = runTool (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto audio = readWav (juce::File (path ("dynamics.wav")));

    const float expected[] { 0.2f, 0.3f * 0.261413f, 0.4f * 0.0100614f };
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_NEAR (maxIn (audio, notes[i].position, notes[i].position + 9000), expected[i], 1.0e-5f) << "note " << i;

    // The saved state carries the parameter: the processor run here from it plays the same.
    juce::MemoryBlock state;
    ASSERT_TRUE (juce::File (path ("dynamics.state")).loadFileAsData (state));
    const auto reference = renderInProcess (state, notes, notes.back().position + 12000);
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_NEAR (maxIn (reference.audio, notes[i].position, notes[i].position + 9000), expected[i], 1.0e-5f)
            << "note " << i;
}

TEST_F (RenderTool, EveryPathSoundsAtItsNoteOnceTheReportedLatencyIsRemoved)
{
    // Six variations, one for each pitch setting (mix 0, 50, 100 % at 0 and +7 semitones), one note
    // each, a second apart. Every note plays a stereo main sample whose click is in the right channel
    // and a mono take whose click sounds in the left channel only, so each path shows on its own.
    // Rendered with a pitch mix in use (everything waits for the pitch stage, and the tool removes
    // that latency), with every pitch mix at 0 and with the effects off (nothing waits): in every
    // case each path starts at its note's sample.
    struct Setting
    {
        int mix;
        int semitones;
    };
    const Setting settings[] { { 0, 0 }, { 0, 7 }, { 50, 0 }, { 50, 7 }, { 100, 0 }, { 100, 7 } };
    enum Scenario
    {
        pitchInUse,
        everyPitchMixAtZero,
        effectsOff
    };
    const char* names[] { "a pitch mix in use", "every pitch mix at 0", "effects off" };

    for (int sessionRate : { 44100, 48000, 96000 })
    {
        juce::AudioBuffer<float> main (2, 64), take (1, 64);
        main.clear();
        take.clear();
        main.setSample (1, 0, 1.0f);
        take.setSample (0, 0, 1.0f);
        const auto mainFile = fixtures.writeWav ("main-click.wav", main, sessionRate);
        const auto takeFile = fixtures.writeWav ("take-click.wav", take, sessionRate);

        // A tick is 1/960 s: notes at whole seconds and a half land on whole samples at every rate.
        std::vector<int> positions;
        juce::MidiMessageSequence track;
        for (int k = 0; k < 6; ++k)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 480.0 + 960.0 * k);
            track.addEvent (juce::MidiMessage::noteOff (1, 24), 480.0 + 960.0 * k + 100.0);
            positions.push_back (sessionRate / 2 + sessionRate * k);
        }
        track.updateMatchedPairs();
        juce::MidiFile midiFile;
        midiFile.setTicksPerQuarterNote (480);
        midiFile.addTrack (track);
        const auto midi = fixtures.directory().getChildFile ("six.mid");
        midi.deleteFile();
        {
            juce::FileOutputStream out (midi);
            midiFile.writeTo (out);
        }

        for (auto scenario : { pitchInUse, everyPitchMixAtZero, effectsOff })
        {
            SCOPED_TRACE (juce::String (sessionRate) + " Hz, " + names[scenario]);
            // The first note plays step 1 (pad 2), the sixth step 6 (pad 7).
            juce::StringArray args { "--main",  mainFile.getFullPathName(),
                                     "--param", "mix=100",
                                     "--pads",  "6,1,2,3,4,5,6",
                                     "--rate",  juce::String (sessionRate),
                                     "--param", juce::String ("effectsOn=") + (scenario == effectsOff ? "0" : "1") };
            for (int v = 0; v < 6; ++v)
            {
                const int mix = scenario == everyPitchMixAtZero ? 0 : settings[v].mix;
                args.addArray (
                    { "--slot", juce::String (v + 1) + ".1=" + takeFile.getFullPathName(), "--param",
                      "sound_" + juce::String (v) + "_pitch_mix=" + juce::String (mix), "--param",
                      "sound_" + juce::String (v) + "_pitch_attribute=" + juce::String (settings[v].semitones) });
            }
            args.addArray ({ midi.getFullPathName(), "-o", path ("six.wav"), "--bits", "32" });
            const auto run = runTool (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            const auto audio = readWav (juce::File (path ("six.wav")));
            ASSERT_EQ (audio.getNumChannels(), 2);

            // The tool says what it removed: the pitch stage's latency only while a pitch mix is in use.
            const auto said = run.output.fromFirstOccurrenceOf ("plug-in latency ", false, false).getIntValue();
            if (scenario == pitchInUse)
                EXPECT_GT (said, 0) << run.output;
            else
                EXPECT_EQ (said, 0) << run.output;

            // The shifted click spreads over the stretcher's analysis window (2048 samples up to 48 kHz,
            // twice that at 96 kHz): where the click falls among its frames, it can start up to about
            // half a window ahead of the note.
            const int settling = sessionRate / 40;
            for (int k = 0; k < 6; ++k)
            {
                const int t = positions[(size_t) k];
                const bool pitched = scenario == pitchInUse && settings[k].mix > 0;
                const float dryGain = pitched ? 1.0f - (float) settings[k].mix * 0.01f : 1.0f;
                SCOPED_TRACE (testing::Message() << "note " << k << ": pitch mix " << (pitched ? settings[k].mix : 0)
                                                 << " %, " << settings[k].semitones << " semitones");

                auto loudest = [&audio] (int ch, int from, int to)
                {
                    int at = from;
                    for (int i = from; i < to; ++i)
                        if (std::abs (audio.getSample (ch, i)) > std::abs (audio.getSample (ch, at)))
                            at = i;
                    return at;
                };
                // The file ends where the last sound has rung out.
                const int from = t - sessionRate / 4, to = juce::jmin (t + sessionRate / 4, audio.getNumSamples());
                ASSERT_GT (to, t + settling);

                // The main sample: its click, whole, on the note's sample.
                EXPECT_EQ (loudest (1, from, to), t);
                EXPECT_EQ (audio.getSample (1, t), 1.0f);

                // The take: nothing early (beyond the shifted click's own spread, kept 40 dB down); the
                // dry click on the note's sample, the shifted one about it.
                for (int i = from; i < t - settling; ++i)
                    ASSERT_LT (std::abs (audio.getSample (0, i)), 1.0e-2f) << "sample " << i - t << " from the note";
                if (! pitched)
                {
                    for (int i = from; i < to; ++i)
                        ASSERT_EQ (audio.getSample (0, i), i == t ? 1.0f : 0.0f) << "sample " << i - t;
                }
                else if (dryGain > 0.0f)
                {
                    EXPECT_NEAR (loudest (0, from, to), t, 1);
                    EXPECT_GT (std::abs (audio.getSample (0, t)), 0.5f * dryGain);
                }
                else
                {
                    EXPECT_NEAR (loudest (0, from, to), t, settling);
                    EXPECT_GT (std::abs (audio.getSample (0, loudest (0, from, to))), 0.05f);
                }
                std::cout << sessionRate << " Hz, " << names[scenario] << ", pitch mix "
                          << (pitched ? settings[k].mix : 0) << " %, " << settings[k].semitones << " st: latency "
                          << said << ", main at " << loudest (1, from, to) - t << ", take's loudest at "
                          << loudest (0, from, to) - t << std::endl;
            }
        }
    }
}

TEST_F (RenderTool, SoundsRecordedAtAnotherRatePlayAtTheirPitchAndLength)
{
    // A one-second 440 Hz sine recorded at 44.1 kHz, as the main sample and as the first note's
    // take, rendered dry at 48 and 96 kHz: the state the tool builds carries the file's rate.
    const auto sine = fixtures.writeWav ("sine.wav", marvoli::test::sine (440.0, 44100.0, 44100), 44100.0);
    const auto midi = writeMidi (fixtures, "held.mid", { { 0, 24 } }, 2400); // held for 2.5 s

    for (const char* rateText : { "48000", "96000" })
    {
        for (bool take : { false, true })
        {
            SCOPED_TRACE (juce::String (take ? "take" : "main sample") + " at " + rateText + " Hz");
            juce::StringArray args { take ? "--slot" : "--main",
                                     take ? "2.1=" + sine.getFullPathName() : sine.getFullPathName(),
                                     "--param",
                                     "effectsOn=0",
                                     "--param",
                                     "mix=100",
                                     "--rate",
                                     rateText,
                                     "--bits",
                                     "32",
                                     midi.getFullPathName(),
                                     "-o",
                                     path ("sine-out.wav"),
                                     "--keep-latency", // with the effects off nothing waits: there is none
                                     "-q" };
            const auto run = runTool (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;

            const auto audio = readWav (juce::File (path ("sine-out.wav")));
            const std::vector<float> heard (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
            const double sessionRate = juce::String (rateText).getDoubleValue();
            const auto end = marvoli::test::soundingLength (heard);
            const auto start = (size_t) (std::find_if (heard.begin(), heard.end(), [] (float x) { return x != 0.0f; })
                                         - heard.begin());
            ASSERT_LT (start, end);
            EXPECT_NEAR ((double) (end - start) / sessionRate, 1.0, 0.001);
            const auto margin = (size_t) (0.01 * sessionRate);
            EXPECT_NEAR (marvoli::test::zeroCrossingFrequency (heard, sessionRate, start + margin, end - margin), 440.0,
                         0.05);
        }
    }
}

TEST_F (RenderTool, ASavedStateRendersTheSameSampleForSample)
{
    const auto midi = writeMidi (fixtures, "short.mid", { { 4800, 24 }, { 14400, 31 }, { 24000, 36 } });
    auto first = steppingVariationArgs();
    first.addArray ({ "--param", "sound_1_echo_mix=60", "--param", "sound_0_space_mix=40", "--pads", "2,1,2",
                      midi.getFullPathName(), "-o", path ("first.wav"), "--save-state", path ("saved.state"), "-q" });
    ASSERT_EQ (runTool (first).exitCode, 0);

    const auto second =
        runTool ({ "--state", path ("saved.state"), midi.getFullPathName(), "-o", path ("second.wav"), "-q" });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    // The same state as JUCE's VST3 host saves a project: the component's block, with the
    // wrapper's private bypass data behind it, in JUCE's Base64 inside the host's own XML.
    juce::MemoryBlock component;
    ASSERT_TRUE (juce::File (path ("saved.state")).loadFileAsData (component));
    {
        juce::MemoryOutputStream extra;
        extra.writeInt64 (0);
        juce::ValueTree privateData ("JUCEPrivateData");
        privateData.setProperty ("Bypass", false, nullptr);
        privateData.writeToStream (extra);
        extra.writeInt64 ((juce::int64) extra.getDataSize() - 8);
        extra << "JUCEPrivateData";
        component.append (extra.getData(), extra.getDataSize());
    }
    juce::XmlElement project ("VST3PluginState");
    project.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock projectState;
    juce::AudioProcessor::copyXmlToBinary (project, projectState);
    ASSERT_TRUE (juce::File (path ("project.state")).replaceWithData (projectState.getData(), projectState.getSize()));

    const auto third =
        runTool ({ "--state", path ("project.state"), midi.getFullPathName(), "-o", path ("third.wav"), "-q" });
    ASSERT_EQ (third.exitCode, 0) << third.output;

    juce::MemoryBlock a, b, c;
    ASSERT_TRUE (juce::File (path ("first.wav")).loadFileAsData (a));
    ASSERT_TRUE (juce::File (path ("second.wav")).loadFileAsData (b));
    ASSERT_TRUE (juce::File (path ("third.wav")).loadFileAsData (c));
    EXPECT_GT (a.getSize(), 1000u);
    EXPECT_TRUE (a == b) << "the render from the saved state differs";
    EXPECT_TRUE (a == c) << "the render from the host's project state differs";
}

TEST_F (RenderTool, OutputEqualsTheProcessorInProcessThroughEitherFormat)
{
    // Everything but the pitch stage wet, pads and rows changed; notes across block boundaries.
    std::vector<Note> notes { { 1000, 24 }, { 7200, 30 }, { 7250, 36 }, { 20000, 27 }, { 33300, 40 }, { 50000, 24 } };
    const auto midi = writeMidi (fixtures, "mixed.mid", notes);

    auto args =
        juce::StringArray { "--main", fixtures.writeWav ("ramp.wav", AudioFixtures::ramp (1, 9000)).getFullPathName() };
    for (int v = 1; v <= 3; ++v)
        args.addArray (
            { "--slot", juce::String (v) + ".1="
                            + fixtures.writeWav ("t" + juce::String (v) + ".wav", AudioFixtures::ramp (2, 3000 * v))
                                  .getFullPathName() });
    args.addArray ({ "--param",
                     "sound_0_echo_mix=50",
                     "--param",
                     "sound_0_echo_attribute=30",
                     "--param",
                     "sound_1_space_mix=70",
                     "--param",
                     "sound_1_chorus_mix=60",
                     "--param",
                     "sound_2_warmth_mix=80",
                     "--param",
                     "input=-18",
                     "--param",
                     "variation_2_slot_1_volume=-6",
                     "--pads",
                     "3,1,2,3,1,2,3,1,2",
                     "--rows",
                     "1,2",
                     midi.getFullPathName(),
                     "--bits",
                     "32",
                     "-q" });

    std::optional<InProcessRender> reference;
    for (const juce::String format : { "vst3", "lv2" })
    {
        SCOPED_TRACE (format);
        auto formatArgs = args;
        formatArgs.addArray (
            { "--format", format, "-o", path (format + ".wav"), "--save-state", path (format + ".state") });
        const auto run = runTool (formatArgs);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto tool = readWav (juce::File (path (format + ".wav")));
        ASSERT_GT (tool.getNumSamples(), notes.back().position);

        if (! reference)
        {
            juce::MemoryBlock state;
            ASSERT_TRUE (juce::File (path (format + ".state")).loadFileAsData (state));
            reference = renderInProcess (state, notes, tool.getNumSamples() + 48000);
        }
        const int latency = reference->reportedLatency;

        for (int ch = 0; ch < 2; ++ch)
        {
            int mismatches = 0, first = -1;
            for (int i = 0; i < tool.getNumSamples(); ++i)
                if (tool.getSample (ch, i) != reference->audio.getSample (ch, i + latency) && mismatches++ == 0)
                    first = i;
            EXPECT_EQ (mismatches, 0) << "channel " << ch << ", first at sample " << first;
        }

        // The file ends where the sound has rung out: nothing audible is left after it.
        const int end = tool.getNumSamples() + latency;
        EXPECT_LT (reference->audio.getMagnitude (end, reference->audio.getNumSamples() - end), 3.2e-5f);
        EXPECT_GT (std::abs (tool.getSample (0, tool.getNumSamples() - 1))
                       + std::abs (tool.getSample (1, tool.getNumSamples() - 1)),
                   3.1e-5f);
    }
}

//==============================================================================
struct BadInput
{
    const char* name;
    std::function<juce::StringArray (const AudioFixtures&)> args;
    int exitCode;
    const char* message;
};

void PrintTo (const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

class RenderToolBadInput : public ::testing::TestWithParam<BadInput>
{
protected:
    AudioFixtures fixtures;
};

juce::String fixturePath (const AudioFixtures& f, const char* name)
{
    return f.directory().getChildFile (name).getFullPathName();
}

juce::File goodMidi (const AudioFixtures& f)
{
    return writeMidi (f, "good.mid", { { 4800, 24 } });
}

juce::File goodSound (const AudioFixtures& f)
{
    return f.writeWav ("good.wav", constantTake (0.2f, 100));
}

std::vector<BadInput> badInputs()
{
    using F = const AudioFixtures&;
    const auto withMidi = [] (F f, juce::StringArray args)
    {
        args.add (goodMidi (f).getFullPathName());
        return args;
    };
    return {
        { "MissingMainSample",
          [=] (F f) {
              return withMidi (f, { "--main", fixturePath (f, "nowhere.wav") });
          },
          3, "main sample not found" },
        { "UnreadableMainSample",
          [=] (F f) {
              return withMidi (f, { "--main", f.writeBytes ("text.wav", "not audio", 9).getFullPathName() });
          },
          3, "not a readable audio file" },
        { "MissingSlotFile",
          [=] (F f) {
              return withMidi (f, { "--slot", "2.1=" + fixturePath (f, "gone.wav") });
          },
          3, "slot 2.1 not found" },
        { "UnknownParameter",
          [=] (F f) {
              return withMidi (f, { "--param", "sound_8_echo_mix=10" });
          },
          2, "unknown parameter ID" },
        { "ValueOutOfRange",
          [=] (F f) {
              return withMidi (f, { "--param", "output=30" });
          },
          2, "out of range" },
        { "ValueNotANumber",
          [=] (F f) {
              return withMidi (f, { "--param", "mix=loud" });
          },
          2, "is not a number" },
        { "EchoTimeNotWhole",
          [=] (F f) {
              return withMidi (f, { "--param", "sound_0_echo_attribute=20.5" });
          },
          2, "not a whole number" },
        { "VelocityOutOfRange",
          [=] (F f) {
              return withMidi (f, { "--velocity", "101" });
          },
          2, "--velocity: 101 is out of range 0 to 100" },
        { "VelocityNotANumber",
          [=] (F f) {
              return withMidi (f, { "--velocity", "soft" });
          },
          2, "--velocity: \"soft\" is not a number" },
        { "SlotVariationNine",
          [=] (F f) {
              return withMidi (f, { "--slot", "9.1=" + goodSound (f).getFullPathName() });
          },
          2, "bad slot address" },
        { "SlotFour",
          [=] (F f) {
              return withMidi (f, { "--slot", "1.4=" + goodSound (f).getFullPathName() });
          },
          2, "bad slot address" },
        { "PadThirtyThree",
          [=] (F f) {
              return withMidi (f, { "--pad", "33=1" });
          },
          2, "bad pad" },
        { "PadVariationNine",
          [=] (F f) {
              return withMidi (f, { "--pad", "3=9" });
          },
          2, "is not a variation 1-8" },
        { "RowFive",
          [=] (F f) {
              return withMidi (f, { "--rows", "1,5" });
          },
          2, "bad row" },
        { "UnknownOption", [=] (F f) { return withMidi (f, { "--loud" }); }, 2, "unknown option --loud" },
        { "UnknownOutputs",
          [=] (F f) {
              return withMidi (f, { "--outputs", "both" });
          },
          2, "unknown outputs \"both\": expected main or separate" },
        { "SeparateOutputsOfLv2",
          [=] (F f) {
              return withMidi (f, { "--outputs", "separate", "--format", "lv2" });
          },
          2, "--outputs separate needs --format vst3" },
        { "NoMidiFile", [=] (F) { return juce::StringArray { "-q" }; }, 2, "no MIDI file given" },
        { "MissingMidiFile", [=] (F f) { return juce::StringArray { fixturePath (f, "none.mid") }; }, 3,
          "MIDI file not found" },
        { "UnreadableMidiFile",
          [=] (F f) { return juce::StringArray { f.writeBytes ("bad.mid", "MThd garbage", 12).getFullPathName() }; }, 3,
          "not a readable standard MIDI file" },
        { "StateThatIsNotOurs",
          [=] (F f) {
              return withMidi (f, { "--state", f.writeBytes ("x.state", "VC2!\x03\0\0\0abc", 12).getFullPathName() });
          },
          3, "not a Marvoli saved state" },
        { "BundleThatDoesNotLoad",
          [=] (F f)
          {
              f.directory().getChildFile ("Fake.vst3/Contents/x86_64-linux").createDirectory();
              f.directory().getChildFile ("Fake.vst3/Contents/x86_64-linux/Fake.so").replaceWithText ("not a library");
              return withMidi (f, { "--plugin", fixturePath (f, "Fake.vst3") });
          },
          4, "no Marvoli plug-in could be loaded" },
        { "MissingBundle",
          [=] (F f) {
              return withMidi (f, { "--plugin", fixturePath (f, "Missing.vst3") });
          },
          4, "plug-in bundle not found" },
        { "OutputFolderMissing",
          [=] (F f)
          {
              return withMidi (f, { "--save-state", fixturePath (f, "out.state"), "--output",
                                    fixturePath (f, "no/such/folder/out.wav") });
          },
          5, "its folder does not exist" },
    };
}

// What a command line asks for, as the tool reads it: users count variations, slots, steps and rows
// from 1, the saved state from 0; the output is named after the MIDI file unless -o names it.
TEST (RenderOptions, ReadsWhatTheUserTyped)
{
    using namespace marvoli::render;
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto o = parseOptions ({ "--slot", "8.3=k.wav", "--pad", "32=8", "--pads", "2,7", "--rows", "1,4", "--mono",
                                   "--param", "sound_7_echo_attribute=2000", "song.mid" });
    ASSERT_EQ (o.slots.size(), 1u);
    EXPECT_EQ (o.slots[0].variation, 7);
    EXPECT_EQ (o.slots[0].slot, 2);
    EXPECT_EQ (o.slots[0].file, here.getChildFile ("k.wav"));
    ASSERT_EQ (o.pads.size(), 3u);
    EXPECT_EQ (o.pads[0].step, 31);
    EXPECT_EQ (o.pads[0].variation, 8);
    EXPECT_EQ (o.pads[1].step, 0);
    EXPECT_EQ (o.pads[1].variation, 2);
    EXPECT_EQ (o.pads[2].step, 1);
    EXPECT_EQ (o.pads[2].variation, 7);
    ASSERT_TRUE (o.rowsEnabled.has_value());
    EXPECT_EQ (*o.rowsEnabled, (std::array<bool, 4> { true, false, false, true }));
    EXPECT_EQ (o.numChannels, 1);
    ASSERT_EQ (o.parameters.size(), 1u);
    EXPECT_EQ (o.parameters[0].value, 2000.0f);
    EXPECT_EQ (o.midiFile, std::optional<juce::File> (here.getChildFile ("song.mid")));
    EXPECT_EQ (o.output, here.getChildFile ("song.wav"));

    // --velocity is the velocity parameter, taken in its place among the --param options.
    const auto velocity = parseOptions ({ "--param", "velocity=20", "--velocity", "70", "--velocity=5.5", "s.mid" });
    ASSERT_EQ (velocity.parameters.size(), 3u);
    for (const auto& p : velocity.parameters)
        EXPECT_EQ (p.id, "velocity");
    EXPECT_EQ (velocity.parameters[1].value, 70.0f);
    EXPECT_EQ (velocity.parameters[2].value, 5.5f);

    const auto plain = parseOptions ({ "-o", "out.wav", "song.mid" });
    EXPECT_EQ (plain.output, here.getChildFile ("out.wav"));
    EXPECT_EQ (plain.numChannels, 2);
    EXPECT_FALSE (plain.separateOutputs);
    EXPECT_FALSE (plain.rowsEnabled.has_value());
    EXPECT_TRUE (parseOptions ({ "--outputs", "separate", "song.mid" }).separateOutputs);
    EXPECT_FALSE (parseOptions ({ "--outputs", "separate", "--outputs=main", "song.mid" }).separateOutputs);
}

TEST_P (RenderToolBadInput, FailsWithOneLineAndLeavesNoFile)
{
    const auto& c = GetParam();
    auto args = c.args (fixtures);
    const auto output = fixtures.directory().getChildFile ("out.wav");
    if (! args.contains ("--output"))
        args.addArray ({ "-o", output.getFullPathName(), "--save-state",
                         fixtures.directory().getChildFile ("out.state").getFullPathName() });

    const auto before = fixtures.directory().findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                             juce::File::FollowSymlinks::no);
    const auto run = runTool (args);

    EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    EXPECT_TRUE (run.output.startsWith ("marvoli-render: ")) << run.output;
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "more than one line: " << run.output;

    const auto after = fixtures.directory().findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                            juce::File::FollowSymlinks::no);
    EXPECT_EQ (after.size(), before.size()) << "the tool left a file behind";
    EXPECT_FALSE (output.exists());
    EXPECT_FALSE (fixtures.directory().getChildFile ("out.state").exists());
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderToolBadInput, ::testing::ValuesIn (badInputs()),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST (RenderDemo, IsNeitherSilentNorClipped)
{
    AudioFixtures fixtures;
    const auto demo = fixtures.directory().getChildFile ("demo.wav");
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (
        juce::StringArray { "env", "MARVOLI_RENDER=" MARVOLI_RENDER_TOOL,
                            "MARVOLI_DEMO_SOUNDS=" + fixtures.directory().getChildFile ("sounds").getFullPathName(),
                            "bash", MARVOLI_DEMO_DIR "/render-demo.sh", demo.getFullPathName() }));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    ASSERT_EQ (process.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("peak")) << output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (demo.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    const double seconds = (double) reader->lengthInSamples / reader->sampleRate;
    EXPECT_GT (seconds, 4.0);
    EXPECT_LT (seconds, 15.0);

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    const float peak = audio.getMagnitude (0, audio.getNumSamples());
    EXPECT_GT (peak, 0.1f);
    EXPECT_LT (peak, 0.999f) << "clipped";

    // Sound throughout the notes, not only at one moment: every quarter second of the first four
    // seconds carries signal.
    for (int start = 0; start < 4 * 48000; start += 12000)
        EXPECT_GT (audio.getRMSLevel (0, start, 12000), 0.003f) << "quiet at " << start / 48000.0 << " s";
}
} // namespace
