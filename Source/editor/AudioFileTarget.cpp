#include "AudioFileTarget.h"

#include "platform/RegularFileInput.h"

namespace marvoli::editor
{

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
            if (const juce::File file (path); marvoli::RegularFileInput::isRegularFile (file))
                return file; // a pipe or a device counts as missing: reading it could block
    return {};
}

void openChooser (std::unique_ptr<AudioFileChooser>& holder, const juce::Component& opener,
                  std::function<void (const juce::File&)> onChosen)
{
    // A new dialog replaces one still open (a desktop dialog does not block the window).
    holder = std::make_unique<AudioFileChooser> (chooserPattern());
    auto* chooser = holder.get();

    chooser->launch (
        [&holder, chooser, onChosen = std::move (onChosen)] (const juce::File& result)
        {
            // The chooser only calls back while it lives, so the holder (its owner's member) lives too.
            if (holder.get() == chooser)
                holder.reset();

            if (result.existsAsFile())
                onChosen (result);
        },
        &opener);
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

} // namespace marvoli::editor
