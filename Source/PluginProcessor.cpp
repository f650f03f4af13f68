#include "PluginProcessor.h"

#include "ParameterBinding.h"
#include "PlaybackDisplay.h"
#include "audiofile/PreparedSample.h"
#include "dsp/RateConverter.h"
#include "platform/RegularFileInput.h"
#include "state/Base64Codec.h"
#include "state/InterleavedSampleBlock.h"
#include "state/PatternMirror.h"
#include "state/SavedProject.h"
#include "state/StateFormat.h"
#include "state/StateIds.h"

#include <algorithm>
#include <map>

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

// How the parameter tree names its children and their properties.
const juce::Identifier parameterType { "PARAM" }, parameterIdKey { "id" }, parameterValueKey { "value" };
} // namespace

TarnikAudioProcessor::TarnikAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, StateIds::parameters, createParameterLayout()),
      sequencer (createSequencerStateIfMissing (parameters.state)),
      windowNews (std::make_shared<WindowNewsChannel>()),
      engine (bindEngineParameters ([this] (const juce::String& id) { return parameters.getRawParameterValue (id); })),
      patternMirror (parameters.state, engine.getPatternView()),
      sampleLoader (std::make_unique<SampleLoader> (
          [this] (int target, const juce::File& file, juce::String& refusal)
          {
              if (target == SampleLoader::mainSampleTarget)
                  return PreparedSample::forMainSample (file, &refusal);

              // A take is converted here, in the background, to the rate the session has now, and
              // its variation's effects are built here too if this is its first take.
              auto prepared = PreparedSample::forSlot (file, &refusal);
              if (prepared)
              {
                  prepared->makeSessionCopy (sessionRate.load());
                  engine.equipRack (target / numSlots);
              }
              return prepared;
          },
          [this] (int target, PreparedSample& prepared)
          {
              if (target == SampleLoader::mainSampleTarget)
                  loadMainSample (std::move (prepared));
              else
                  loadVariationFile (target / numSlots, target % numSlots, std::move (prepared));
          })),
      // A parameter's value in its child changes on the parameter tree's timer; a save writes the
      // parameter's own value in its place, so that change needs no new copy.
      snapshot (parameters.state,
                [this] (const juce::ValueTree& element, const juce::Identifier& property) {
                    return property == parameterValueKey && element.hasType (parameterType)
                           && element.getParent() == parameters.state;
                })
{
    for (auto* id : listenedParameters)
        parameters.addParameterListener (*id, this);

    parameters.state.getChildWithName (StateIds::sequencerState).addListener (this);

    // A parameter the host sets (from any thread, the audio thread too) can ask for a new latency,
    // which the engine takes at the start of a block where nothing sounds; the audio thread may
    // not tell the host itself, so the message thread passes it on within a few milliseconds.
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
    const int latency = engine.getLatencyOfNextBlock();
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

    // The audio is the only copy kept: it plays, the picture was drawn from it while it loaded,
    // and a save writes its text from it.
    if (prepared.overview.empty())
        prepared.overview = WaveformOverview::compute (prepared.audio, WaveformOverview::defaultColumns);
    setMainSampleOverview (
        std::make_shared<const std::vector<WaveformOverview::Column>> (std::move (prepared.overview)));
    snapshot.setExtras ({ prepared.audio.getNumChannels() > 0 && prepared.audio.getNumSamples() > 0, nullptr });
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
    state.setProperty (keys.filePath, prepared.file.getFullPathName(), nullptr);
    // The text a save writes for the take is made from its audio then: the tree holds a void value.
    state.setProperty (keys.binary, juce::var(), nullptr);
    state.setProperty (keys.numCh, channels, nullptr);
    state.setProperty (keys.numSm, frames, nullptr);

    // `prepared` keeps the previous audio, so whoever owns it frees it.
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
std::shared_ptr<const std::vector<WaveformOverview::Column>> TarnikAudioProcessor::getMainSampleOverview() const
{
    const std::scoped_lock held (overviewLock);
    return mainSampleOverview;
}

void TarnikAudioProcessor::setMainSampleOverview (std::shared_ptr<const std::vector<WaveformOverview::Column>> overview)
{
    const std::scoped_lock held (overviewLock);
    std::swap (mainSampleOverview, overview);
}

namespace
{
/** A sound's Base64 text, written from its audio straight into the saved block. */
StateFormat::RootAttribute soundText (const juce::Identifier& name,
                                      std::shared_ptr<const juce::AudioBuffer<float>> audio, bool appendWhenMissing)
{
    if (audio == nullptr)
        return { name, 0, {}, appendWhenMissing };

    const auto length = InterleavedSampleBlock::base64Length (*audio);
    return { name, length, [audio] (char* dest) { InterleavedSampleBlock::writeBase64 (*audio, dest); },
             appendWhenMissing };
}

/** A stored block's Base64 text. */
StateFormat::RootAttribute blockText (const juce::Identifier& name, std::shared_ptr<const juce::MemoryBlock> block)
{
    return { name, Base64Codec::encodedLength (block->getSize()),
             [block] (char* dest) { Base64Codec::encode (block->getData(), block->getSize(), dest); } };
}
} // namespace

TarnikAudioProcessor::PendingSave TarnikAudioProcessor::prepareSave (bool tellMessageThread)
{
    // A save never waits for the message thread: it writes the snapshot of the tree, brought up to
    // date with what the engine knows now. The tree itself learns the same on its own thread.
    const auto view = snapshot.get();
    PendingSave save { view.tree.createCopy(), {}, {} };
    if (bringTreeUpToDate (save.tree, view.extras.mainSampleStored) && tellMessageThread)
    {
        runOnMessageThread (windowNews,
                            [this]
                            {
                                if (snapshot.followsLiveTree())
                                    bringTreeUpToDate (parameters.state, snapshot.get().extras.mainSampleStored);
                            });
    }

    // Each sound's text is made from the audio that plays, while the block is written; a stored
    // form that the audio would not give back is written as it came.
    const auto sounds = engine.shareSounds();
    if (view.extras.mainSampleStored)
    {
        if (view.extras.mainSampleVerbatim != nullptr)
        {
            save.texts.push_back (blockText (StateIds::mainSampleBinary, view.extras.mainSampleVerbatim));
            save.textSources.push_back (view.extras.mainSampleVerbatim);
        }
        else
        {
            save.texts.push_back (soundText (StateIds::mainSampleBinary, sounds.main.audio, true));
            save.textSources.push_back (sounds.main.identity);
        }
    }

    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            const auto& key = StateIds::slotKeys (v, k).binary;
            if (const auto* held = save.tree.getPropertyPointer (key); held != nullptr && held->isVoid())
            {
                save.texts.push_back (soundText (key, sounds.slots[v][k].audio, false));
                save.textSources.push_back (sounds.slots[v][k].identity);
            }
        }
    }
    return save;
}

void TarnikAudioProcessor::writeSave (const PendingSave& save, juce::MemoryBlock& destData) const
{
    StateFormat::write (
        save.tree, save.texts, destData,
        [this, &save] (const juce::ValueTree& element, const juce::Identifier& property, const juce::var& value)
        { return currentParameterValue (save.tree, element, property, value); });
}

void TarnikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeSave (prepareSave (true), destData);
}

StateFingerprint TarnikAudioProcessor::getStateFingerprint()
{
    auto save = prepareSave (false);
    StateFingerprint fingerprint;
    for (auto& text : save.texts)
        text = { text.name, 0, {}, text.appendWhenMissing };
    writeSave (save, fingerprint.withoutSoundTexts);
    fingerprint.soundSources = std::move (save.textSources);
    return fingerprint;
}

std::optional<juce::var> TarnikAudioProcessor::currentParameterValue (const juce::ValueTree& root,
                                                                      const juce::ValueTree& element,
                                                                      const juce::Identifier& property,
                                                                      const juce::var& value) const
{
    if (property != parameterValueKey || ! element.hasType (parameterType) || element.getParent() != root)
        return std::nullopt;

    const auto* current = parameters.getRawParameterValue (element.getProperty (parameterIdKey).toString());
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
    auto project = SavedProject::decode (data, sizeInBytes,
                                         [] (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
                                         {
                                             if (! RegularFileInput::isRegularFile (file))
                                                 return false;
                                             auto prepared = PreparedSample::forSlot (file);
                                             if (! prepared)
                                                 return false;
                                             audio = std::move (prepared->audio);
                                             rate = prepared->sampleRate;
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

    // The main sample's picture, made here once rather than by the window.
    std::shared_ptr<const std::vector<WaveformOverview::Column>> overview;
    if (project->sounds.mainSample)
        overview = std::make_shared<const std::vector<WaveformOverview::Column>> (
            WaveformOverview::compute (*project->sounds.mainSample, WaveformOverview::defaultColumns));

    // The tree as the message thread will hold it, made here on a tree no other thread has seen:
    // the parameters take their values from it now, and so does the pattern the engine plays.
    auto tree = project->tree;
    std::uint64_t staged = 0;
    {
        // From the parameters' new values to the staged tree, the message thread takes no older
        // tree: one it took now would put back the values this restore replaces, after the host
        // was told.
        const std::scoped_lock adopting (parameterAdoption);
        adoptParameterValues (tree);
        SequencerModel::findOrCreateState (tree);

        for (int v = 0; v < numVariations; ++v)
        {
            for (int k = 0; k < numSlots; ++k)
            {
                const auto& slotFile = project->slotFiles[v][k];
                if (! slotFile)
                    continue;

                const auto& audio = *project->sounds.slots[v][k];
                const auto& keys = StateIds::slotKeys (v, k);
                tree.setProperty (keys.filePath, slotFile->file.getFullPathName(), nullptr);
                tree.setProperty (keys.binary, juce::var(), nullptr); // its text is made from the audio
                tree.setProperty (keys.numCh, audio.getNumChannels(), nullptr);
                tree.setProperty (keys.numSm, audio.getNumSamples(), nullptr);
            }
        }

        PatternMirror::fill (tree, engine.getPatternView());

        {
            const juce::ScopedLock sl (takeHandOver);
            engine.installRestored (project->sounds);
            makeSessionCopies(); // only when the session's rate changed while the state was decoded
        }

        // A save from now on writes the restored project, whichever thread asks.
        setMainSampleOverview (std::move (overview));
        staged = snapshot.stage (tree, { project->mainSampleStored, project->mainSampleVerbatim });
    }

    // The message thread takes the tree as its own when it next runs (at once when this is that
    // thread), and an open window follows it then.
    runOnMessageThread (windowNews, [this, staged, tree] { adoptRestoredTree (staged, tree); });

    // A host that pre-rolls its first notes by the latency asks for it before it plays: the
    // restored parameters may ask for another one.
    reportLatency();

    // The previous sounds go with the project here, outside every lock.
}

void TarnikAudioProcessor::adoptParameterValues (juce::ValueTree& tree)
{
    // As the parameter tree connects a tree: each parameter to the last child naming it (a child
    // without a value gives the default; a parameter no child names keeps its value), a child for
    // every parameter without one, in the order of their IDs, and the value of each parameter that
    // changed written to its child. Then, as writeParameterValuesToTree, every value to the first
    // child naming its parameter. On the message thread the parameter tree does the same.
    std::map<juce::String, juce::ValueTree> firstChild, lastChild;
    for (const auto& child : tree)
    {
        const auto id = child.getProperty (parameterIdKey).toString();
        firstChild.try_emplace (id, child);
        lastChild[id] = child;
    }

    std::vector<juce::RangedAudioParameter*> ranged;
    for (auto* parameter : getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged.push_back (r);

    std::vector<std::pair<juce::RangedAudioParameter*, juce::ValueTree>> changed;
    for (auto* parameter : ranged)
    {
        const auto connected = lastChild.find (parameter->getParameterID());
        if (connected == lastChild.end())
            continue;

        const float value = connected->second.getProperty (parameterValueKey,
                                                           parameter->convertFrom0to1 (parameter->getDefaultValue()));
        if (value != parameters.getRawParameterValue (parameter->getParameterID())->load())
        {
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            changed.emplace_back (parameter, connected->second);
        }
    }

    auto byId = ranged;
    std::sort (byId.begin(), byId.end(),
               [] (auto* a, auto* b) { return a->getParameterID().compare (b->getParameterID()) < 0; });
    for (auto* parameter : byId)
    {
        if (! lastChild.count (parameter->getParameterID()))
        {
            juce::ValueTree child (parameterType);
            child.setProperty (parameterIdKey, parameter->getParameterID(), nullptr);
            tree.appendChild (child, nullptr);
            firstChild.try_emplace (parameter->getParameterID(), child);
        }
    }

    for (auto& [parameter, child] : changed)
    {
        const float now = parameters.getRawParameterValue (parameter->getParameterID())->load();
        if (const auto* held = child.getPropertyPointer (parameterValueKey); held == nullptr || (float) *held != now)
            child.setProperty (parameterValueKey, now, nullptr);
    }

    for (auto* parameter : ranged)
        if (auto child = firstChild.find (parameter->getParameterID()); child != firstChild.end())
            child->second.setProperty (parameterValueKey, parameter->convertFrom0to1 (parameter->getValue()), nullptr);
}

void TarnikAudioProcessor::adoptRestoredTree (std::uint64_t staged, const juce::ValueTree& tree)
{
    {
        // Taking the tree sets every parameter whose value differs from the tree's: no restore may
        // give them newer values meanwhile, or this older tree would put the old ones back.
        const std::scoped_lock adopting (parameterAdoption);

        // A newer restore follows with its own tree.
        if (! snapshot.isNewest (staged))
            return;

        // A parameter moved since the restore (by the host) keeps its newer value.
        auto adopted = tree.createCopy();
        for (auto child : adopted)
        {
            if (! child.hasType (parameterType))
                continue;
            if (const auto* now = parameters.getRawParameterValue (child.getProperty (parameterIdKey).toString()))
                if ((float) child.getProperty (parameterValueKey) != now->load())
                    child.setProperty (parameterValueKey, now->load(), nullptr);
        }

        parameters.state.getChildWithName (StateIds::sequencerState).removeListener (this);
        parameters.replaceState (adopted);
        writeParameterValuesToTree();
        refreshPatternView();
        parameters.state.getChildWithName (StateIds::sequencerState).addListener (this);
        snapshot.adopted (staged);
    }

    if (auto* display = dynamic_cast<PlaybackDisplay*> (getActiveEditor()))
        display->stateRestored();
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

bool TarnikAudioProcessor::bringTreeUpToDate (juce::ValueTree& tree, bool mainSampleStored) const
{
    // The engine knows each sound's rate: the file's, the saved key's, or, for a sound of an older
    // state, the session's it was first played at. A rate not yet known (an older state restored
    // before any prepareToPlay) is left out, so that the state stays as it was.
    const auto sounds = engine.shareSounds();
    bool changed = false;
    auto keep = [&tree, &changed] (const juce::Identifier& key, bool present, double rate)
    {
        if (present && rate > 0.0)
        {
            // As the tree itself decides whether a value changes.
            const juce::var value (rate);
            if (const auto* held = tree.getPropertyPointer (key); held == nullptr || ! held->equalsWithSameType (value))
            {
                tree.setProperty (key, value, nullptr);
                changed = true;
            }
        }
        else if (tree.hasProperty (key))
        {
            tree.removeProperty (key, nullptr);
            changed = true;
        }
    };

    keep (StateIds::mainSampleRate, sounds.main.audio != nullptr && mainSampleStored, sounds.main.rate);
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            keep (StateIds::slotKeys (v, k).rate, tree.hasProperty (StateIds::slotKeys (v, k).binary),
                  sounds.slots[v][k].rate);

    // The count the notes reached, whether or not a window has shown them yet.
    if (engine.getLastTrigger().serial != 0)
    {
        const juce::var count (engine.getTriggerCount());
        if (const auto* held = tree.getPropertyPointer (StateIds::variationPlaybackIndex);
            held == nullptr || ! held->equalsWithSameType (count))
        {
            tree.setProperty (StateIds::variationPlaybackIndex, count, nullptr);
            changed = true;
        }
    }

    return changed;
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
            auto child = parameters.state.getChildWithProperty (parameterIdKey, ranged->getParameterID());
            if (child.isValid())
                child.setProperty (parameterValueKey, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }
    }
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
