#include "AudioFileTarget.h"

namespace AudioFileTarget
{
const juce::StringArray& acceptedExtensions()
{
    // ".aif" and ".ogg" as well: the store decodes both, and they are common spellings here.
    static const juce::StringArray extensions { ".wav", ".mp3", ".aiff", ".aif", ".flac", ".ogg" };
    return extensions;
}

juce::String chooserPattern()
{
    juce::StringArray wildcards;
    for (auto& extension : acceptedExtensions())
        wildcards.add ("*" + extension);
    return wildcards.joinIntoString (";");
}

bool isAcceptedPath (const juce::String& path)
{
    for (auto& extension : acceptedExtensions())
        if (path.endsWithIgnoreCase (extension))
            return true;
    return false;
}

bool anyAccepted (const juce::StringArray& paths)
{
    for (auto& path : paths)
        if (isAcceptedPath (path))
            return true;
    return false;
}

juce::File firstExistingFile (const juce::StringArray& paths)
{
    for (auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            if (const juce::File file (path); file.existsAsFile())
                return file;
    return {};
}

void openChooser (std::unique_ptr<juce::FileChooser>& holder, juce::Component& owner,
                  std::function<void (const juce::File&)> onChosen)
{
    // A new dialog replaces one still open (a desktop dialog does not block the window).
    holder = std::make_unique<juce::FileChooser> ("Select an audio file...", juce::File(), chooserPattern(), true, false);

    auto* chooser = holder.get();
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), &holder, chooser,
                           onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                          {
                              // The holder lives in the owner, so a gone owner means a gone holder.
                              if (safeOwner == nullptr || holder.get() != chooser)
                                  return;

                              const auto result = finished.getResult();
                              holder.reset(); // nothing of the chooser is touched after this

                              if (result.existsAsFile())
                                  onChosen (result);
                          });
}

void RefusalFlash::show()
{
    showing = true;
    component.repaint();
    startTimer (durationMs);
}

void RefusalFlash::timerCallback()
{
    stopTimer();
    showing = false;
    component.repaint();
}
} // namespace AudioFileTarget
