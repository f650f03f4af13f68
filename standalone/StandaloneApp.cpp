// The Standalone app: the plug-in in a window of its own with an on-screen keyboard, its devices
// kept in the settings file and its state in a file of its own (StateFile), saved on a thread of
// its own (StateSaver).
#include "PluginHolder.h"
#include "SilentAudioDevice.h"
#include "StandaloneWindow.h"
#include "StateFile.h"
#include "StateSaver.h"
#include "platform/DesktopScale.h"
#include "plugin/PluginProcessor.h"

#include <iostream>
#include <limits>
#include <thread>

namespace marvoli::standalone
{
namespace
{
/** Where apps before this one kept the plug-in's state: Base64 text inside the settings file. */
constexpr const char* settingsStateKey = "filterState";

/** Without a device that opens (a machine with no sound card, a device held by another program)
    the instrument would never get a block: play into a silent clock instead. */
void useSilentOutputIfNoDevice (juce::AudioDeviceManager& devices)
{
    if (devices.getCurrentAudioDevice() != nullptr)
        return;
    devices.addAudioDeviceType (std::make_unique<SilentAudioDeviceType>());
    devices.setCurrentAudioDeviceType (SilentAudioDeviceType::typeName, false);
}

/** Draws the whole app at the desktop's scale: the framework takes it only from the X server's
    monitor outputs (and XSETTINGS where a window manager names the work area), so on a desktop
    that says it through GDK_SCALE or Xft.dpi every window of ours would stay at 1×. The global
    scale reaches what the editor's own scale does not: the title bar and its Options menu, the
    keyboard, the framework's file browser and dialogs; pop-up menus multiply it by their target's
    zoom. Before any window exists: a window takes the scale it was made at. */
void drawAtTheDesktopsScale()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    const double drawnAt = display != nullptr ? display->scale / desktop.getGlobalScaleFactor() : 1.0;
    const double missing = DesktopScale::fromDesktop() / juce::jmax (1.0, drawnAt);
    if (missing > 1.0)
        desktop.setGlobalScaleFactor ((float) missing);
}
} // namespace

class StandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        drawAtTheDesktopsScale();

        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
        auto* settings = properties.getUserSettings();
        const auto stateFile = StateFile::besideSettings (settings->getFile());

        // A settings file written before the state had a file of its own still holds it; the holder
        // restores it from there as it starts, and it moves to the state file below. It is newer
        // than a state file beside it, which only an app that no longer writes the settings'
        // copy can have written.
        const bool stateInSettings = settings->containsKey (settingsStateKey);

        holder = std::make_unique<juce::StandalonePluginHolder> (settings, false);
        useSilentOutputIfNoDevice (holder->deviceManager);
        saver = std::make_unique<StateSaver> (stateFile);
        saveLock = std::make_unique<juce::InterProcessLock> (StateFile::lockName (stateFile));
        if (stateInSettings)
            moveStateOutOfSettings (*settings);

        window = std::make_unique<StandaloneWindow> (
            getApplicationName(), *holder,
            StandaloneWindow::Actions { [this] { systemRequestedQuit(); }, [this] { resetToDefaultState(); },
                                        [this] { return undoReset(); },
                                        [this] { return stateBeforeReset.getSize() > 0; } });
        placeWindow (*settings);
        window->setVisible (true);

        // The window shows at once; a saved project follows as soon as it is read and restored.
        if (stateInSettings)
            finishOpening();
        else
            beginOpening (stateFile);
    }

    void shutdown() override
    {
        if (window != nullptr)
        {
            auto* settings = properties.getUserSettings();
            settings->setValue ("windowX", window->getX());
            settings->setValue ("windowY", window->getY());
        }
        if (opener.joinable())
            opener.join();
        window = nullptr;
        holder = nullptr;
        saver = nullptr;
        properties.saveIfNeeded();
    }

    /** Quits after saving the state completely. The window goes at once; what remains is writing. */
    void systemRequestedQuit() override
    {
        // An open dialog (a file browser) ends first, then the quit is asked again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            return;
        }
        if (quitting)
            return;
        quitting = true;

        if (window != nullptr)
            window->setVisible (false);
        // A project still being opened was never changed here: its file stays as it is.
        if (opened)
        {
            // An app started meanwhile waits for this save before it reads the file.
            holdingSaveLock = saveLock->enter();
            saveState();
        }
        // Waited for from the message loop, not in it: a loop held in a wait would keep the hidden
        // window on screen, frozen, until the state is written.
        quitWhenSaved.startTimer (10);
    }

private:
    void beginOpening (const juce::File& stateFile)
    {
        if (auto* content = window->content())
            content->setOpening (true);

        opener = std::thread (
            [this, stateFile]
            {
                // An app that is still writing the file is waited for: its save is the newest project.
                std::shared_ptr<std::optional<juce::MemoryBlock>> state;
                {
                    const juce::InterProcessLock::ScopedLockType waitForWriter (*saveLock);
                    state = std::make_shared<std::optional<juce::MemoryBlock>> (StateFile::read (stateFile));
                }
                if (*state)
                    saver->noteWritten (**state);
                // The plug-in's state calls run on any thread: the window never waits for a project.
                if (*state)
                {
                    restore (**state);
                    // Until something changes, a save would give back this project: no need to
                    // write (nor even make) hundreds of megabytes of it again at the close.
                    if (auto* instrument = plugin())
                        saver->noteWritten (instrument->getStateFingerprint());
                }
                juce::MessageManager::callAsync (
                    [this]
                    {
                        if (quitting)
                            return; // the window is gone; the file keeps the project as it was
                        finishOpening();
                    });
            });
    }

    /** The project could not be written: said on the error stream and in a dialog over the window,
        which comes back with the project still open; the user may quit without it. */
    void tellSaveFailed (const juce::String& reason)
    {
        const auto text = "The project could not be saved to " + saver->file().getFullPathName() + ": " + reason + ".";
        std::cerr << "Marvoli: " << text << std::endl;
        releaseSaveLock();
        quitting = false;
        window->setVisible (true);
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Not saved",
            text
                + "\n\nYour work is still open here: save it with Options > Save current state..., or quit without it.",
            "Keep working", "Quit without saving", window.get(),
            juce::ModalCallbackFunction::create (
                [this] (int keepWorking)
                {
                    if (keepWorking == 0)
                    {
                        quitting = true;
                        quitWithoutSaving = true;
                        quit();
                    }
                }));
    }

    void releaseSaveLock()
    {
        if (holdingSaveLock)
            saveLock->exit();
        holdingSaveLock = false;
    }

    void restore (const juce::MemoryBlock& state)
    {
        if (state.getSize() > 0 && state.getSize() <= (size_t) std::numeric_limits<int>::max())
            holder->processor->setStateInformation (state.getData(), (int) state.getSize());
    }

    void finishOpening()
    {
        opened = true;
        if (auto* content = window->content())
            content->setOpening (false);
    }

    /** Hands the plug-in's state to the saver, which takes it and writes it on its own thread (the
        plug-in's save runs on any thread). */
    void saveState()
    {
        const StateSaver::Fingerprinter fingerprint = [this]
        {
            auto* instrument = plugin();
            return instrument != nullptr ? instrument->getStateFingerprint() : StateFingerprint {};
        };

        saver->save (StateSaver::Snapshot (
                         [this]
                         {
                             juce::MemoryBlock state;
                             holder->processor->getStateInformation (state);
                             return state;
                         }),
                     fingerprint);
    }

    TarnikAudioProcessor* plugin() const { return dynamic_cast<TarnikAudioProcessor*> (holder->processor.get()); }

    void moveStateOutOfSettings (juce::PropertiesFile& settings)
    {
        saveState();
        // The old copy goes only once the new one is safely written.
        if (saver->waitUntilDone())
        {
            settings.removeValue (settingsStateKey);
            settings.saveIfNeeded();
        }
    }

    void resetToDefaultState()
    {
        // A project still being opened is restored into the instance about to go: wait for it.
        if (opener.joinable())
            opener.join();
        // Kept, so that Undo brings the project back.
        stateBeforeReset.reset();
        holder->processor->getStateInformation (stateBeforeReset);
        holder->stopPlaying();
        window->clearContentComponent();
        holder->deletePlugin();
        holder->createPlugin();
        window->rebuildContent();
        holder->startPlaying();
        opened = true;
        if (auto* content = window->content())
            content->focusKeyboard();
    }

    /** Restores the project the last reset replaced; false when there is none. */
    bool undoReset()
    {
        if (stateBeforeReset.getSize() == 0)
            return false;
        const auto state = std::move (stateBeforeReset);
        stateBeforeReset.reset();
        restore (state);
        return true;
    }

    void placeWindow (juce::PropertiesFile& settings)
    {
        constexpr int unset = -100;
        const int x = settings.getIntValue ("windowX", unset), y = settings.getIntValue ("windowY", unset);
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        if (x != unset && y != unset)
        {
            const auto limits =
                displays.getDisplayForRect ({ x, y, window->getWidth(), window->getHeight() })->userArea;
            window->setTopLeftPosition (
                juce::jlimit (limits.getX(), juce::jmax (limits.getX(), limits.getRight() - window->getWidth()), x),
                juce::jlimit (limits.getY(), juce::jmax (limits.getY(), limits.getBottom() - window->getHeight()), y));
        }
        else
        {
            window->centreWithSize (window->getWidth(), window->getHeight());
        }
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    std::unique_ptr<StateSaver> saver;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<juce::InterProcessLock> saveLock;
    juce::MemoryBlock stateBeforeReset; // what the last reset replaced, until undone
    std::thread opener;
    bool opened = false, quitting = false, holdingSaveLock = false, quitWithoutSaving = false;

    struct QuitWhenSaved final : juce::Timer
    {
        explicit QuitWhenSaved (StandaloneApp& a)
            : app (a)
        {
        }
        void timerCallback() override
        {
            if (! app.saver->isIdle())
                return;
            stopTimer();
            if (const auto failure = app.saver->lastFailure(); failure.isNotEmpty() && ! app.quitWithoutSaving)
            {
                app.tellSaveFailed (failure);
                return;
            }
            app.releaseSaveLock();
            quit();
        }
        StandaloneApp& app;
    } quitWhenSaved { *this };
};
} // namespace marvoli::standalone

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new marvoli::standalone::StandaloneApp();
}
