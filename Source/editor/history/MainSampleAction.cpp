#include "MainSampleAction.h"

#include "PluginProcessor.h"
#include "audiofile/PreparedSample.h"
#include "state/InterleavedSampleBlock.h"
#include "state/StateIds.h"

using namespace marvoli;

MainSampleAction::Sound MainSampleAction::Sound::capture (TarnikAudioProcessor& processor)
{
    Sound sound;
    const auto& state = processor.parameters.state;
    sound.interleaved = processor.getMainSampleData();
    sound.numChannels = state.getProperty (StateIds::mainSampleNumCh, 0);
    sound.numFrames = state.getProperty (StateIds::mainSampleNumSamples, 0);
    sound.rate = processor.getEngine().getMainSampleRate();
    sound.path = state.getProperty (StateIds::mainSampleFile).toString();
    return sound;
}

void MainSampleAction::Sound::install (TarnikAudioProcessor& processor) const
{
    if (isEmpty())
        return;

    // A load still under way would land on the sound put back here.
    processor.getSampleLoader().abandon (SampleLoader::mainSampleTarget);

    const auto shape = InterleavedSampleBlock::limitShape (numChannels, numFrames, interleaved.getSize());
    auto audio = InterleavedSampleBlock::toBuffer (interleaved.getData(), interleaved.getSize(), shape);
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    processor.loadMainSample (PreparedSample::mainSampleFromAudio (file, std::move (audio), rate));
}

MainSampleAction::MainSampleAction (TarnikAudioProcessor& p, Sound beforeLoad, Sound afterLoad,
                                    std::function<void()> onShown)
    : processor (p),
      before (std::move (beforeLoad)),
      after (std::move (afterLoad)),
      shown (std::move (onShown))
{
}

bool MainSampleAction::perform()
{
    if (made)
    {
        made = false;
        return true;
    }

    after.install (processor);
    if (shown)
        shown();
    return true;
}

bool MainSampleAction::undo()
{
    before.install (processor);
    if (shown)
        shown();
    return true;
}
