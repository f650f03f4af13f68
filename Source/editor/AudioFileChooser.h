#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace marvoli::editor
{

/** The open-file dialog of the sample targets ("Select an audio file...", one file, of the kinds
    its wildcard pattern names), opening in the folder of the last file chosen. Where zenity or kdialog is installed it is the desktop's dialog; otherwise the
    framework's own file browser, with the keyboard in its file name box so that a typed path and
    Return choose the file at once.

    Destroying the chooser closes its dialog, and then nothing is called back. */
class AudioFileChooser : private juce::Timer
{
public:
    /** Called once when the dialog ends: with the chosen file, or with none when it was cancelled.
        The chooser may be destroyed from inside the call. */
    using Callback = std::function<void (const juce::File&)>;

    /** `wildcardPattern`: the files offered, e.g. "*.wav;*.flac". */
    explicit AudioFileChooser (const juce::String& wildcardPattern);
    ~AudioFileChooser();

    /** `drawnLike`: the framework's dialog is drawn at the scale this component is drawn at (a
        zoomed window's), on top of the app's own; null for the app's scale alone. The desktop's
        dialog is another program, drawn at the desktop's own settings. */
    void launch (Callback onFinished, const juce::Component* drawnLike = nullptr);

    /** The folder a dialog opens in: that of the last file chosen in this process, or else the
        user's music or home folder. */
    static juce::File startFolder();

    /** The framework's browser while it is open (null with the desktop's dialog). */
    juce::FileBrowserComponent* getBrowser() const noexcept { return browser.get(); }

private:
    void launchBrowser (float scale);
    void finish (const juce::File& result);
    void timerCallback() override;

    const juce::String pattern;
    Callback callback;
    std::unique_ptr<juce::FileChooser> desktopChooser;
    std::unique_ptr<juce::WildcardFileFilter> filter;
    std::unique_ptr<juce::FileBrowserComponent> browser;
    std::unique_ptr<juce::FileChooserDialogBox> dialog;
    juce::Component::SafePointer<juce::Component> focusTarget; // takes the keyboard again once the window is up

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioFileChooser)
    JUCE_DECLARE_NON_COPYABLE (AudioFileChooser)
};

} // namespace marvoli::editor
