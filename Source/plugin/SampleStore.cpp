#include "SampleStore.h"

#include "dsp/RateConverter.h"
#include "platform/RegularFileInput.h"
#include "state/StateIds.h"

namespace marvoli
{

SampleStore::SampleStore (juce::AudioProcessorValueTreeState& parametersToUse, PlaybackEngine& engineToUse,
                          ProjectState& projectToUse)
    : parameters (parametersToUse),
      engine (engineToUse),
      project (projectToUse),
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
                  makeTransposition (target / numSlots, *prepared);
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
          }))
{
}

// A sound still loading must not land in a store that is going away.
SampleStore::~SampleStore()
{
    sampleLoader.reset();
}

void SampleStore::prepareToPlay (double sampleRate, int samplesPerBlock, int numChannels)
{
    // Takes recorded at another rate are converted to this one before the host plays again. This
    // thread is the host's own (never the audio thread), and it waits for the conversions, so that
    // nothing is heard at the wrong pitch and offline renders come out the same.
    const juce::ScopedLock sl (takeHandOver);
    engine.prepare (sampleRate, samplesPerBlock, numChannels);
    sessionRate = sampleRate;
    makeSessionCopies();
}

//==============================================================================
void SampleStore::loadMainSample (const juce::File& file)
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

void SampleStore::loadMainSample (PreparedSample&& prepared)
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
    project.setMainSampleStorage (prepared.audio.getNumChannels() > 0 && prepared.audio.getNumSamples() > 0);
    engine.installMainSample (prepared.audio, prepared.sampleRate);
    // `prepared` now holds the previous audio; whoever owns it frees it, outside the lock.

    if (prepared.file != juce::File())
        state.setProperty (StateIds::mainSampleFile, prepared.file.getFullPathName(), nullptr);
    else if (state.hasProperty (StateIds::mainSampleFile))
        state.removeProperty (StateIds::mainSampleFile, nullptr);

    state.setProperty (StateIds::mainSampleLoaded, true, nullptr);
}

void SampleStore::loadVariationFile (int v, int k, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    sampleLoader->abandon (SampleLoader::slotTarget (v, k)); // this load is newer than a pending one

    if (auto prepared = PreparedSample::forSlot (file))
    {
        prepared->makeSessionCopy (sessionRate.load());
        makeTransposition (v, *prepared);
        loadVariationFile (v, k, std::move (*prepared));
    }
}

void SampleStore::loadVariationFile (int v, int k, PreparedSample&& prepared)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    const int channels = prepared.audio.getNumChannels();
    const int frames = prepared.audio.getNumSamples();

    {
        const juce::ScopedLock sl (takeHandOver);
        // A transposition made for another session rate is not handed over (the engine would not play it).
        if (prepared.transposed.rate != engine.getSessionRate())
            prepared.transposed = {};
        engine.installSlot (v, k, prepared.audio, prepared.sampleRate, &prepared.sessionCopy, &prepared.transposed);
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

void SampleStore::loadVariationAudio (int v, int k, const juce::File& file, const StoredTake& take)
{
    if (take.isEmpty())
        return;

    sampleLoader->abandon (SampleLoader::slotTarget (v, k));
    auto prepared = PreparedSample::slotFromAudio (file, take.copyAudio(), take.rate);
    prepared.makeSessionCopy (sessionRate.load());
    makeTransposition (v, prepared);
    loadVariationFile (v, k, std::move (prepared));
}

void SampleStore::clearVariationFile (int v, int k)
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

StoredTake SampleStore::getStoredTake (int v, int k) const
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots)
        || ! parameters.state.hasProperty (StateIds::slotKeys (v, k).binary))
        return {};

    const auto shared = engine.shareSounds();
    const auto& sound = shared.slots[v][k];
    return { sound.audio, sound.rate };
}

void SampleStore::makeTransposition (int v, PreparedSample& prepared) const
{
    // A take that joins a variation whose pitch rests comes with its transposition, so that the
    // pitch stage keeps playing transposed takes instead of going back to its shifter.
    const auto wish = engine.getWantedTransposition (v);
    if (wish.kind == PlaybackEngine::TranspositionWish::Kind::pitched)
        prepared.makeTransposition (sessionRate.load(), wish.semitones);
}

void SampleStore::makeSessionCopies()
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

//==============================================================================
std::shared_ptr<const std::vector<WaveformOverview::Column>> SampleStore::getMainSampleOverview() const
{
    const std::scoped_lock held (overviewLock);
    return mainSampleOverview;
}

void SampleStore::setMainSampleOverview (std::shared_ptr<const std::vector<WaveformOverview::Column>> overview)
{
    const std::scoped_lock held (overviewLock);
    std::swap (mainSampleOverview, overview);
}

//==============================================================================
bool SampleStore::readTakeFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
{
    if (! RegularFileInput::isRegularFile (file))
        return false;
    auto prepared = PreparedSample::forSlot (file);
    if (! prepared)
        return false;
    audio = std::move (prepared->audio);
    rate = prepared->sampleRate;
    return true;
}

std::function<void()> SampleStore::prepareRestoredSounds (SavedProject& restored)
{
    // Takes at another rate than the session's are converted here, before anything is replaced.
    const double rateNow = sessionRate.load();
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            const auto& take = restored.sounds.takes[v][k].audio;
            const double rate = restored.sounds.takes[v][k].rate;
            if (take && rate > 0.0 && rateNow > 0.0 && rate != rateNow)
                restored.sounds.takes[v][k].copy = { dsp::RateConverter::convert (*take, rate, rateNow), rateNow };
        }
    }

    // Loads still pending were started before the project came: none of them may land on it.
    sampleLoader->abandonAll();

    // The main sample's picture, made here once rather than by the window.
    std::shared_ptr<const std::vector<WaveformOverview::Column>> overview;
    if (restored.sounds.mainSample)
        overview = std::make_shared<const std::vector<WaveformOverview::Column>> (
            WaveformOverview::compute (*restored.sounds.mainSample, WaveformOverview::defaultColumns));

    return [this, &restored, overview]() mutable
    {
        {
            const juce::ScopedLock sl (takeHandOver);
            engine.installRestored (restored.sounds);
            makeSessionCopies(); // only when the session's rate changed while the state was decoded
        }
        setMainSampleOverview (std::move (overview));
    };
}

} // namespace marvoli
