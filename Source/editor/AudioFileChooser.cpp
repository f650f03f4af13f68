#include "AudioFileChooser.h"

#include <cmath>

namespace marvoli::editor
{

namespace
{
constexpr int chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
const char* const chooserTitle = "Select an audio file...";

// The folder of the last file chosen in any window of this process (message thread only).
juce::File& lastFolder()
{
    static juce::File folder;
    return folder;
}

/** The framework's dialog box drawn at a scale of its own on top of the app's, as its pop-up menus
    are (the framework's dialog windows take theirs the same way). */
class ScaledDialogBox final : public juce::FileChooserDialogBox
{
public:
    ScaledDialogBox (const juce::String& title, juce::FileBrowserComponent& browser, juce::Colour background,
                     float scaleOfItsOwn)
        : juce::FileChooserDialogBox (title, juce::String(), browser, false, background),
          scale (scaleOfItsOwn > 0.0f && std::isfinite (scaleOfItsOwn) ? scaleOfItsOwn : 1.0f)
    {
    }

    float getDesktopScaleFactor() const override { return scale * juce::Desktop::getInstance().getGlobalScaleFactor(); }

private:
    const float scale;
};
} // namespace

juce::File AudioFileChooser::startFolder()
{
    // Where the last file came from; before any, the user's music, or else their home folder (not
    // wherever the host happened to be started from).
    for (const auto& folder : { lastFolder(), juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                juce::File::getSpecialLocation (juce::File::userHomeDirectory) })
        if (folder.isDirectory())
            return folder;
    return {};
}

AudioFileChooser::AudioFileChooser (const juce::String& wildcardPattern)
    : pattern (wildcardPattern)
{
}

AudioFileChooser::~AudioFileChooser()
{
    callback = nullptr;

    if (dialog != nullptr && dialog->isCurrentlyModal (false))
        dialog->exitModalState (0);

    dialog.reset(); // it refers to the browser, which refers to the filter
    browser.reset();
    filter.reset();
}

void AudioFileChooser::launch (Callback onFinished, const juce::Component* drawnLike)
{
    callback = std::move (onFinished);

    if (juce::FileChooser::isPlatformDialogAvailable())
    {
        desktopChooser = std::make_unique<juce::FileChooser> (chooserTitle, startFolder(), pattern, true, false);
        desktopChooser->launchAsync (
            chooserFlags,
            [weakThis = juce::WeakReference<AudioFileChooser> (this)] (const juce::FileChooser& chooser)
            {
                if (auto* self = weakThis.get())
                    self->finish (chooser.getResult());
            });
        return;
    }

    launchBrowser (drawnLike != nullptr ? juce::Component::getApproximateScaleFactorForComponent (drawnLike) : 1.0f);
}

void AudioFileChooser::launchBrowser (float scale)
{
    filter = std::make_unique<juce::WildcardFileFilter> (pattern, "*", "Audio files");
    browser = std::make_unique<juce::FileBrowserComponent> (chooserFlags, startFolder(), filter.get(), nullptr);
    dialog = std::make_unique<ScaledDialogBox> (chooserTitle, *browser,
                                                browser->findColour (juce::AlertWindow::backgroundColourId), scale);

    // The file name box takes Return itself: a name or full path of an existing file chooses it
    // (the browser alone would only move to the file's folder); anything else keeps its meaning.
    // Escape there cancels, as it does elsewhere in the dialog.
    juce::Component::SafePointer<juce::TextEditor> nameBox;
    for (auto* child : browser->getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            nameBox = editor;

    if (nameBox != nullptr)
    {
        nameBox->onReturnKey = [this, browserReturn = nameBox->onReturnKey]
        {
            if (browser->getSelectedFile (0).existsAsFile())
                dialog->exitModalState (1);
            else if (browserReturn)
                browserReturn();
        };
        nameBox->onEscapeKey = [this] { dialog->exitModalState (0); };
    }

    dialog->centreWithDefaultSize (nullptr);
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [weakThis = juce::WeakReference<AudioFileChooser> (this)] (int result)
                                 {
                                     if (auto* self = weakThis.get())
                                         self->finish (result != 0 && self->browser != nullptr
                                                           ? self->browser->getSelectedFile (0)
                                                           : juce::File());
                                 }),
                             false);

    // The keyboard starts in the file name box, once the dialog's window has the focus.
    if (nameBox != nullptr)
    {
        nameBox->grabKeyboardFocus();
        // Again once the dialog's window is up; the timer is the chooser's own, so it goes with it.
        focusTarget = nameBox;
        startTimer (100);
    }
}

void AudioFileChooser::timerCallback()
{
    stopTimer();
    if (focusTarget != nullptr && focusTarget->isShowing())
        focusTarget->grabKeyboardFocus();
}

void AudioFileChooser::finish (const juce::File& result)
{
    // Nothing of this object is touched after the call: the callback may delete it.
    auto onFinished = std::move (callback);
    callback = nullptr;
    if (result.existsAsFile())
        lastFolder() = result.getParentDirectory();

    if (onFinished)
        onFinished (result);
}

} // namespace marvoli::editor
