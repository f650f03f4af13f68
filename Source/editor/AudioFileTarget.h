#pragma once

#include "AudioFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace marvoli::editor
{

/** What the main-sample target and the slot targets share: which files they take, their file
    chooser, and the short flash that shows a file was refused. */
namespace AudioFileTarget
{
/** ".wav", ".mp3", ".aiff", ".aif", ".flac", ".ogg": the formats the sample store decodes. */
const juce::StringArray& acceptedExtensions();

/** The chooser's pattern, one wildcard per accepted extension. */
juce::String chooserPattern();

/** True when the path ends with an accepted extension, case ignored. */
bool isAcceptedPath (const juce::String& path);

/** True when at least one path is accepted: the drag test. */
bool anyAccepted (const juce::StringArray& paths);

/** The first path naming an existing file (not a folder); its extension is not looked at. */
juce::File firstExistingFile (const juce::StringArray& paths);

/** Opens the asynchronous open-file dialog, held by `holder` (a member of the target): destroying
    the target closes the dialog, and then nothing is called back. A chosen file that exists and is
    not a folder goes to `onChosen`; a cancelled dialog calls nothing. The framework's dialog is
    drawn at the scale `opener` is drawn at (the window's zoom). */
void openChooser (std::unique_ptr<AudioFileChooser>& holder, const juce::Component& opener,
                  std::function<void (const juce::File&)> onChosen);

/** Marks a target for a moment after a file was refused; the target asks `isShowing` in paint. */
class RefusalFlash : private juce::Timer
{
public:
    static constexpr int durationMs = 1200;

    explicit RefusalFlash (juce::Component& target)
        : component (target)
    {
    }
    ~RefusalFlash() override { stopTimer(); }

    void show();
    bool isShowing() const noexcept { return showing; }

    /** The colour a refused target is outlined in. */
    static juce::Colour colour() { return juce::Colour (0xFFE04848); }

private:
    void timerCallback() override;

    juce::Component& component;
    bool showing = false;
};
} // namespace AudioFileTarget

} // namespace marvoli::editor
