#include "MainSampleAction.h"

#include "audiofile/PreparedSample.h"
#include "plugin/PluginProcessor.h"

namespace marvoli::editor
{

MainSampleAction::Sound MainSampleAction::Sound::capture (TarnikAudioProcessor& processor)
{
    Sound sound;
    const auto shared = processor.getEngine().shareSounds();
    sound.audio = shared.main.audio;
    sound.rate = shared.main.rate;
    sound.path = processor.getSlots().getMainSamplePath();
    return sound;
}

void MainSampleAction::Sound::install (TarnikAudioProcessor& processor) const
{
    if (isEmpty())
        return;

    // A load still under way would land on the sound put back here.
    processor.getSampleStore().getSampleLoader().abandon (SampleLoader::mainSampleTarget);

    // The engine takes a buffer of its own: the shared one stays as it is for the history.
    juce::AudioBuffer<float> copy (*audio);
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    processor.getSampleStore().loadMainSample (PreparedSample::mainSampleFromAudio (file, std::move (copy), rate));
}

MainSampleAction::MainSampleAction (TarnikAudioProcessor& p, Sound beforeLoad, std::function<void()> onShown)
    : processor (p),
      before (std::move (beforeLoad)),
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
    // What the load brought is what plays now.
    after = Sound::capture (processor);
    before.install (processor);
    if (shown)
        shown();
    return true;
}

} // namespace marvoli::editor
