#include "PluginProcessor.h"

#include "ParameterBinding.h"
#include "PlaybackDisplay.h"
#include "audiofile/PreparedSample.h"
#include "dsp/RateConverter.h"
#include "platform/RegularFileInput.h"
#include "state/SavedProject.h"
#include "state/StateFormat.h"
#include "state/StateIds.h"

using namespace marvoli;

namespace
{
// How often the message thread looks for a latency the engine took while playing.
constexpr int latencyPollMilliseconds = 10;

// The parameters the processor listens to, in registration order.
const juce::String* const listenedParameters[] {
    &ParameterIDs::effectsOn, &ParameterIDs::sequencerOn, &ParameterIDs::sequencerLength,
    &ParameterIDs::input,     &ParameterIDs::mix,         &ParameterIDs::output,
};
} // namespace

TarnikAudioProcessor::TarnikAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, StateIds::parameters, createParameterLayout()),
      sequencer (createSequencerStateIfMissing (parameters.state)),
      windowNews (std::make_shared<WindowNewsChannel>()),
      engine (bindEngineParameters ([this] (const juce::String& id) { return parameters.getRawParameterValue (id); })),
      patternMirror (parameters.state, engine.getPatternView()),
      sampleLoader (std::make_unique<SampleLoader> (
          [this] (int target, const juce::File& file)
          {
              if (target == SampleLoader::mainSampleTarget)
                  return PreparedSample::forMainSample (file);

              // A take is converted here, in the background, to the rate the session has now.
              auto prepared = PreparedSample::forSlot (file);
              if (prepared)
                  prepared->makeSessionCopy (sessionRate.load());
              return prepared;
          },
          [this] (int target, PreparedSample& prepared)
          {
              if (target == SampleLoader::mainSampleTarget)
                  loadMainSample (std::move (prepared));
              else
                  loadVariationFile (target / numSlots, target % numSlots, std::move (prepared));
          }))
{
    for (auto* id : listenedParameters)
        parameters.addParameterListener (*id, this);

    parameters.state.getChildWithName (StateIds::sequencerState).addListener (this);

    // The engine takes a new latency between notes, on the audio thread, which may not tell the
    // host itself; the message thread passes it on within a few milliseconds.
    startTimer (latencyPollMilliseconds);
}

TarnikAudioProcessor::~TarnikAudioProcessor()
{
    stopTimer();

    // News for the window still queued must not reach a processor that is going away, nor a
    // sound still loading.
    windowNews->close();
    sampleLoader.reset();

    for (auto* id : listenedParameters)
        parameters.removeParameterListener (*id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TarnikAudioProcessor::createParameterLayout()
{
    return buildParameterLayout();
}

juce::ValueTree& TarnikAudioProcessor::createSequencerStateIfMissing (juce::ValueTree& root)
{
    if (! root.getChildWithName (StateIds::sequencerState).isValid())
    {
        auto state = SequencerModel::findOrCreateState (root);
        for (int r = 0; r < numRows; ++r)
            state.setProperty (StateIds::rowEnabled (r), r == 0, nullptr);
    }
    return root;
}

const juce::String TarnikAudioProcessor::getName() const
{
    return "Marvoli";
}

void TarnikAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    {
        // Takes recorded at another rate are converted to this one before the host plays again.
        // This thread is the host's own (never the audio thread), and it waits for the conversions,
        // so that nothing is heard at the wrong pitch and offline renders come out the same.
        const juce::ScopedLock sl (takeHandOver);
        engine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
        sessionRate = sampleRate;
        makeSessionCopies();
    }

    // The host is told how late the instrument sounds, so that it can line it up with the rest of
    // the project: 0 unless a variation can sound pitched.
    reportLatency();
}

void TarnikAudioProcessor::reportLatency()
{
    const juce::ScopedLock sl (latencyReport);
    const int latency = engine.getLatencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void TarnikAudioProcessor::timerCallback()
{
    reportLatency();
}

void TarnikAudioProcessor::releaseResources() {}

void TarnikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    engine.process (buffer, midi);

    // The instrument makes no MIDI: what came in goes no further. (The LV2 wrapper sends every event
    // left here to its output port, which a host queues for its window: one message per note.)
    midi.clear();
}

void TarnikAudioProcessor::rewindPlayback()
{
    engine.rewind();
    parameters.state.setProperty (StateIds::variationPlaybackIndex, 0, nullptr);
}

void TarnikAudioProcessor::deliverPlaybackNews()
{
    const auto trigger = engine.getLastTrigger();
    if (trigger.serial == deliveredTriggerSerial)
        return;
    deliveredTriggerSerial = trigger.serial;

    // The tree shows the count as of now: later triggers and a rewind since the note are included.
    parameters.state.setProperty (StateIds::variationPlaybackIndex, engine.getTriggerCount(), nullptr);

    // A note whose pad names no variation still moves the lit step and unlights the boxes: the
    // window checks the step and the variation each on its own.
    if (auto* display = dynamic_cast<PlaybackDisplay*> (getActiveEditor()))
        display->showPlaybackPosition (trigger.step, trigger.variation);
}

void TarnikAudioProcessor::refreshPatternView()
{
    patternMirror.refresh();
}

double TarnikAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool TarnikAudioProcessor::acceptsMidi() const
{
    return true;
}
bool TarnikAudioProcessor::producesMidi() const
{
    return false;
}
bool TarnikAudioProcessor::isMidiEffect() const
{
    return false;
}

// createEditor is defined with the window (editor/), so that nothing here depends on it.
bool TarnikAudioProcessor::hasEditor() const
{
    return true;
}

int TarnikAudioProcessor::getNumPrograms()
{
    return 1;
}
int TarnikAudioProcessor::getCurrentProgram()
{
    return 0;
}
void TarnikAudioProcessor::setCurrentProgram (int) {}
const juce::String TarnikAudioProcessor::getProgramName (int)
{
    // Hosts list the one program by this name; an empty one shows as a blank preset.
    return "Default";
}
void TarnikAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void TarnikAudioProcessor::loadMainSample (const juce::File& file)
{
    // A pipe, device or socket counts as a missing file: not even "mainSampleLoaded" changes.
    if (! RegularFileInput::isRegularFile (file))
        return;

    sampleLoader->abandon (SampleLoader::mainSampleTarget); // this load is newer than a pending one

    if (auto prepared = PreparedSample::forMainSample (file))
        loadMainSample (std::move (*prepared));
    else
        parameters.state.setProperty (StateIds::mainSampleLoaded, true, nullptr);
}

void TarnikAudioProcessor::loadMainSample (PreparedSample&& prepared)
{
    auto& state = parameters.state;
    state.setProperty (StateIds::mainSampleNumCh, prepared.audio.getNumChannels(), nullptr);
    state.setProperty (StateIds::mainSampleNumSamples, prepared.audio.getNumSamples(), nullptr);

    mainSampleData.swapWith (prepared.interleaved);
    engine.installMainSample (prepared.audio, prepared.sampleRate);
    // `prepared` now holds the previous audio; whoever owns it frees it, outside the lock.

    if (prepared.file != juce::File())
        state.setProperty (StateIds::mainSampleFile, prepared.file.getFullPathName(), nullptr);
    else if (state.hasProperty (StateIds::mainSampleFile))
        state.removeProperty (StateIds::mainSampleFile, nullptr);

    state.setProperty (StateIds::mainSampleLoaded, true, nullptr);
}

void TarnikAudioProcessor::loadVariationFile (int v, int k, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    sampleLoader->abandon (SampleLoader::slotTarget (v, k)); // this load is newer than a pending one

    if (auto prepared = PreparedSample::forSlot (file))
    {
        prepared->makeSessionCopy (sessionRate.load());
        loadVariationFile (v, k, std::move (*prepared));
    }
}

void TarnikAudioProcessor::loadVariationFile (int v, int k, PreparedSample&& prepared)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    const int channels = prepared.audio.getNumChannels();
    const int frames = prepared.audio.getNumSamples();

    {
        const juce::ScopedLock sl (takeHandOver);
        engine.installSlot (v, k, prepared.audio, prepared.sampleRate, &prepared.sessionCopy);
        // A copy made for a rate the session has since left is made again.
        makeSessionCopies();
    }

    const auto& keys = StateIds::slotKeys (v, k);
    auto& state = parameters.state;
    const auto previousText = state.getProperty (keys.binary).toString();
    state.setProperty (keys.filePath, prepared.file.getFullPathName(), nullptr);
    state.setProperty (keys.binary, prepared.base64, nullptr);
    state.setProperty (keys.numCh, channels, nullptr);
    state.setProperty (keys.numSm, frames, nullptr);

    // `prepared` keeps the previous audio and text, so whoever owns it frees them.
    prepared.base64 = previousText;
}

void TarnikAudioProcessor::clearVariationFile (int v, int k)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    sampleLoader->abandon (SampleLoader::slotTarget (v, k)); // a file still loading never lands
    juce::AudioBuffer<float> previous; // freed on leaving, outside the hand-over
    {
        const juce::ScopedLock sl (takeHandOver);
        previous = engine.clearSlot (v, k);
    }

    const auto& keys = StateIds::slotKeys (v, k);
    auto& state = parameters.state;
    for (auto* key : { &keys.filePath, &keys.binary, &keys.numCh, &keys.numSm, &keys.rate })
        if (state.hasProperty (*key))
            state.removeProperty (*key, nullptr);
}

//==============================================================================
void TarnikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The tree and the stored main sample belong to the message thread; a host thread reads them
    // while that thread stands still.
    const juce::MessageManagerLock messageThreadHeld;
    writeSoundRatesToTree();

    // The count the notes reached, whether or not a window has shown them yet.
    if (engine.getLastTrigger().serial != 0)
        parameters.state.setProperty (StateIds::variationPlaybackIndex, engine.getTriggerCount(), nullptr);

    StateFormat::write (parameters.state, StateIds::mainSampleBinary, mainSampleData, destData,
                        [this] (const juce::ValueTree& element, const juce::Identifier& property,
                                const juce::var& value) { return currentParameterValue (element, property, value); });
}

std::optional<juce::var> TarnikAudioProcessor::currentParameterValue (const juce::ValueTree& element,
                                                                      const juce::Identifier& property,
                                                                      const juce::var& value) const
{
    static const juce::Identifier parameterType { "PARAM" }, idKey { "id" }, valueKey { "value" };

    if (property != valueKey || ! element.hasType (parameterType) || element.getParent() != parameters.state)
        return std::nullopt;

    const auto* current = parameters.getRawParameterValue (element.getProperty (idKey).toString());
    if (current == nullptr)
        return std::nullopt;

    // Written as the parameter tree would write it on its next update, which leaves a value that
    // is already current alone.
    const float now = current->load();
    if ((float) value == now)
        return std::nullopt;

    return juce::var (now);
}

void TarnikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    try
    {
        restoreState (data, (size_t) sizeInBytes);
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory while decoding: whatever was not yet handed over stays as it was.
    }
}

void TarnikAudioProcessor::restoreState (const void* data, size_t sizeInBytes)
{
    // Everything is decoded before anything is replaced, away from the audio thread and without
    // holding up the message thread. A take whose file can still be read is read afresh.
    auto project = SavedProject::decode (
        data, sizeInBytes,
        [] (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate, juce::String& base64)
        {
            if (! RegularFileInput::isRegularFile (file))
                return false;
            auto prepared = PreparedSample::forSlot (file);
            if (! prepared)
                return false;
            audio = std::move (prepared->audio);
            rate = prepared->sampleRate;
            base64 = std::move (prepared->base64);
            return true;
        });
    if (! project)
        return;

    // Takes at another rate than the session's are converted here too, before anything is replaced.
    const double rateNow = sessionRate.load();
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            const auto& take = project->sounds.slots[v][k];
            const double rate = project->sounds.slotRates[v][k];
            if (take && rate > 0.0 && rateNow > 0.0 && rate != rateNow)
                project->sounds.slotCopies[v][k] = { dsp::RateConverter::convert (*take, rate, rateNow), rateNow };
        }
    }

    // Loads still pending were started before the project came: none of them may land on it.
    sampleLoader->abandonAll();

    {
        // The tree and the stored main sample belong to the message thread: a restore on a host
        // thread replaces them while that thread stands still, so that an open window (being
        // built, painted or closed) never reads them half replaced.
        const juce::MessageManagerLock messageThreadHeld;

        // The new tree; the parameters follow it.
        parameters.state.getChildWithName (StateIds::sequencerState).removeListener (this);
        parameters.replaceState (project->tree);
        writeParameterValuesToTree();
        SequencerModel::findOrCreateState (parameters.state);
        refreshPatternView();

        for (int v = 0; v < numVariations; ++v)
        {
            for (int k = 0; k < numSlots; ++k)
            {
                const auto& slotFile = project->slotFiles[v][k];
                if (! slotFile)
                    continue;

                const auto& audio = *project->sounds.slots[v][k];
                const auto& keys = StateIds::slotKeys (v, k);
                auto& state = parameters.state;
                state.setProperty (keys.filePath, slotFile->file.getFullPathName(), nullptr);
                state.setProperty (keys.binary, slotFile->base64, nullptr);
                state.setProperty (keys.numCh, audio.getNumChannels(), nullptr);
                state.setProperty (keys.numSm, audio.getNumSamples(), nullptr);
            }
        }

        mainSampleData.swapWith (project->mainSampleData);
        {
            const juce::ScopedLock sl (takeHandOver);
            engine.installRestored (project->sounds);
            makeSessionCopies(); // only when the session's rate changed while the state was decoded
        }

        parameters.state.getChildWithName (StateIds::sequencerState).addListener (this);
    }

    // The previous sounds go with the project here, outside both locks.
    notifyDisplayOfRestore();
}

void TarnikAudioProcessor::makeSessionCopies()
{
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            if (! engine.slotNeedsSessionCopy (v, k))
                continue;

            const double rate = engine.getSessionRate();
            PlaybackEngine::SessionCopy copy {
                dsp::RateConverter::convert (engine.getSlotSound (v, k), engine.getSlotRate (v, k), rate), rate
            };
            engine.installSessionCopy (v, k, copy);
        }
    }
}

void TarnikAudioProcessor::writeSoundRatesToTree()
{
    // The engine knows each sound's rate: the file's, the saved key's, or, for a sound of an older
    // state, the session's it was first played at. A rate not yet known (an older state restored
    // before any prepareToPlay) is left out, so that the state stays as it was.
    const juce::ScopedLock sl (takeHandOver);
    auto& state = parameters.state;
    auto keep = [&state] (const juce::Identifier& key, bool present, double rate)
    {
        if (present && rate > 0.0)
            state.setProperty (key, rate, nullptr);
        else if (state.hasProperty (key))
            state.removeProperty (key, nullptr);
    };

    keep (StateIds::mainSampleRate, engine.hasMainSample() && ! mainSampleData.isEmpty(), engine.getMainSampleRate());
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            keep (StateIds::slotKeys (v, k).rate, state.hasProperty (StateIds::slotKeys (v, k).binary),
                  engine.getSlotRate (v, k));
}

void TarnikAudioProcessor::writeParameterValuesToTree()
{
    // The parameters took their values from the restored tree, limited to their ranges. Writing
    // them back at once (the parameter tree would do it later on its timer) makes the next save
    // carry what the parameters hold, so that saving a just-restored state gives its own bytes.
    // A value that is already right is not touched.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto child = parameters.state.getChildWithProperty ("id", ranged->getParameterID());
            if (child.isValid())
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }
    }
}

void TarnikAudioProcessor::notifyDisplayOfRestore()
{
    // Only the message thread touches the window; a restore on another thread posts the news, and
    // the window is looked up when it arrives.
    runOnMessageThread (windowNews,
                        [this]
                        {
                            if (auto* display = dynamic_cast<PlaybackDisplay*> (getActiveEditor()))
                                display->stateRestored();
                        });
}

bool TarnikAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void TarnikAudioProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}
void TarnikAudioProcessor::parameterChanged (const juce::String&, float) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnikAudioProcessor();
}
