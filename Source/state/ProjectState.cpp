#include "ProjectState.h"

#include "Base64Codec.h"
#include "InterleavedSampleBlock.h"
#include "Parameters.h"
#include "SequencerModel.h"
#include "StateIds.h"

#include <algorithm>
#include <map>

namespace marvoli
{
namespace
{
bool isParameterValue (const juce::ValueTree& root, const juce::ValueTree& element, const juce::Identifier& property)
{
    return property == StateIds::parameterValue && element.hasType (StateIds::parameterType)
           && element.getParent() == root;
}

/** A project saved before a parameter was added names no value for it. There the parameter takes
    its default, not whatever this instance held before the restore, so that the project plays as
    it did when it was saved (velocity at 0 plays every note at its recorded level). */
void giveLaterParametersTheirDefaults (juce::ValueTree& tree)
{
    const auto& table = parameterTable();
    for (size_t i = numOriginalParameters; i < table.size(); ++i)
    {
        if (tree.getChildWithProperty (StateIds::parameterId, table[i].id).isValid())
            continue;

        juce::ValueTree child (StateIds::parameterType);
        child.setProperty (StateIds::parameterId, table[i].id, nullptr);
        child.setProperty (StateIds::parameterValue, table[i].defaultValue, nullptr);
        tree.appendChild (child, nullptr);
    }
}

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

ProjectState::ProjectState (juce::AudioProcessorValueTreeState& parametersToUse, PlaybackEngine& engineToUse,
                            std::shared_ptr<WindowNewsChannel> news, std::function<void()> onTaken)
    : parameters (parametersToUse),
      engine (engineToUse),
      windowNews (std::move (news)),
      onRestoredTreeTaken (std::move (onTaken)),
      patternMirror (parameters.state, engine.getPatternView()),
      // A parameter's value in its child changes on the parameter tree's timer; a save writes the
      // parameter's own value in its place, so that change needs no new copy.
      snapshot (parameters.state, [this] (const juce::ValueTree& element, const juce::Identifier& property)
                { return isParameterValue (parameters.state, element, property); })
{
}

//==============================================================================
ProjectState::PendingSave ProjectState::prepareSave (bool tellMessageThread)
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

void ProjectState::writeSave (const PendingSave& save, juce::MemoryBlock& destData) const
{
    StateFormat::write (
        save.tree, save.texts, destData,
        [this, &save] (const juce::ValueTree& element, const juce::Identifier& property, const juce::var& value)
        { return currentParameterValue (save.tree, element, property, value); });
}

void ProjectState::save (juce::MemoryBlock& destData)
{
    writeSave (prepareSave (true), destData);
}

StateFingerprint ProjectState::fingerprint()
{
    auto save = prepareSave (false);
    StateFingerprint fingerprint;
    for (auto& text : save.texts)
        text = { text.name, 0, {}, text.appendWhenMissing };
    writeSave (save, fingerprint.withoutSoundTexts);
    fingerprint.soundSources = std::move (save.textSources);
    return fingerprint;
}

std::optional<juce::var> ProjectState::currentParameterValue (const juce::ValueTree& root,
                                                              const juce::ValueTree& element,
                                                              const juce::Identifier& property,
                                                              const juce::var& value) const
{
    if (! isParameterValue (root, element, property))
        return std::nullopt;

    const auto* current = parameters.getRawParameterValue (element.getProperty (StateIds::parameterId).toString());
    if (current == nullptr)
        return std::nullopt;

    // Written as the parameter tree would write it on its next update, which leaves a value that
    // is already current alone.
    const float now = current->load();
    if ((float) value == now)
        return std::nullopt;

    return juce::var (now);
}

bool ProjectState::bringTreeUpToDate (juce::ValueTree& tree, bool mainSampleStored) const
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

//==============================================================================
bool ProjectState::restore (const void* data, size_t sizeInBytes, SoundOwner& sounds)
{
    // Everything is decoded before anything is replaced, away from the audio thread and without
    // holding up the message thread. A take whose file can still be read is read afresh.
    auto project = SavedProject::decode (data, sizeInBytes,
                                         [&sounds] (const juce::File& file, juce::AudioBuffer<float>& audio,
                                                    double& rate) { return sounds.readTakeFile (file, audio, rate); });
    if (! project)
        return false;

    const auto handOverSounds = sounds.prepareRestoredSounds (*project);

    // The tree as the message thread will hold it, made here on a tree no other thread has seen:
    // the parameters take their values from it now, and so does the pattern the engine plays.
    auto tree = project->tree;
    giveLaterParametersTheirDefaults (tree);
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

                const auto& audio = *project->sounds.takes[v][k].audio;
                const auto& keys = StateIds::slotKeys (v, k);
                tree.setProperty (keys.filePath, slotFile->file.getFullPathName(), nullptr);
                tree.setProperty (keys.binary, juce::var(), nullptr); // its text is made from the audio
                tree.setProperty (keys.numCh, audio.getNumChannels(), nullptr);
                tree.setProperty (keys.numSm, audio.getNumSamples(), nullptr);
            }
        }

        PatternMirror::fill (tree, engine.getPatternView());
        handOverSounds();

        // A save from now on writes the restored project, whichever thread asks.
        staged = snapshot.stage (tree, { project->mainSampleStored, project->mainSampleVerbatim });
    }

    // The message thread takes the tree as its own when it next runs (at once when this is that
    // thread), and an open window follows it then.
    runOnMessageThread (windowNews, [this, staged, tree] { takeRestoredTree (staged, tree); });

    // The previous sounds go with the project here, outside every lock.
    return true;
}

std::vector<juce::RangedAudioParameter*> ProjectState::rangedParameters() const
{
    std::vector<juce::RangedAudioParameter*> ranged;
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged.push_back (r);
    return ranged;
}

void ProjectState::adoptParameterValues (juce::ValueTree& tree)
{
    // As the parameter tree connects a tree: each parameter to the last child naming it (a child
    // without a value gives the default; a parameter no child names keeps its value), a child for
    // every parameter without one, in the order of their IDs, and the value of each parameter that
    // changed written to its child. Then, as writeParameterValuesToTree, every value to the first
    // child naming its parameter. On the message thread the parameter tree does the same.
    std::map<juce::String, juce::ValueTree> firstChild, lastChild;
    for (const auto& child : tree)
    {
        const auto id = child.getProperty (StateIds::parameterId).toString();
        firstChild.try_emplace (id, child);
        lastChild[id] = child;
    }

    const auto ranged = rangedParameters();
    std::vector<std::pair<juce::RangedAudioParameter*, juce::ValueTree>> changed;
    for (auto* parameter : ranged)
    {
        const auto connected = lastChild.find (parameter->getParameterID());
        if (connected == lastChild.end())
            continue;

        const float value = connected->second.getProperty (StateIds::parameterValue,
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
            juce::ValueTree child (StateIds::parameterType);
            child.setProperty (StateIds::parameterId, parameter->getParameterID(), nullptr);
            tree.appendChild (child, nullptr);
            firstChild.try_emplace (parameter->getParameterID(), child);
        }
    }

    for (auto& [parameter, child] : changed)
    {
        const float now = parameters.getRawParameterValue (parameter->getParameterID())->load();
        if (const auto* held = child.getPropertyPointer (StateIds::parameterValue);
            held == nullptr || (float) *held != now)
            child.setProperty (StateIds::parameterValue, now, nullptr);
    }

    for (auto* parameter : ranged)
        if (auto child = firstChild.find (parameter->getParameterID()); child != firstChild.end())
            child->second.setProperty (StateIds::parameterValue, parameter->convertFrom0to1 (parameter->getValue()),
                                       nullptr);
}

void ProjectState::takeRestoredTree (std::uint64_t staged, const juce::ValueTree& tree)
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
            if (! child.hasType (StateIds::parameterType))
                continue;
            if (const auto* now =
                    parameters.getRawParameterValue (child.getProperty (StateIds::parameterId).toString()))
                if ((float) child.getProperty (StateIds::parameterValue) != now->load())
                    child.setProperty (StateIds::parameterValue, now->load(), nullptr);
        }

        parameters.replaceState (adopted);
        writeParameterValuesToTree();
        refreshPatternView();
        snapshot.adopted (staged);
    }

    if (onRestoredTreeTaken)
        onRestoredTreeTaken();
}

void ProjectState::writeParameterValuesToTree()
{
    // The parameters took their values from the restored tree, limited to their ranges. Writing
    // them back at once (the parameter tree would do it later on its timer) makes the next save
    // carry what the parameters hold, so that saving a just-restored state gives its own bytes.
    // A value that is already right is not touched.
    for (auto* ranged : rangedParameters())
    {
        auto child = parameters.state.getChildWithProperty (StateIds::parameterId, ranged->getParameterID());
        if (child.isValid())
            child.setProperty (StateIds::parameterValue, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
    }
}

} // namespace marvoli
