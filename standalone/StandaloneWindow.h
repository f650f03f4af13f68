#pragma once

#include "PlayerContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace juce
{
class StandalonePluginHolder;
}

namespace marvoli::standalone
{
/** The app's window: the plug-in and its keyboard (PlayerContent), an "Options" menu in the title
    bar for the devices, state files, undo and quitting, and Ctrl+Q to quit. Closing the window
    quits the app, which saves first (StandaloneApp). */
class StandaloneWindow final : public juce::DocumentWindow
{
public:
    /** What the window asks of the app. */
    struct Actions
    {
        std::function<void()> quit;
        std::function<void()> resetToDefaultState;
        /** Brings back the project a reset replaced; false when there is none to bring back. */
        std::function<bool()> undoReset;
        std::function<bool()> canUndoReset;
    };

    StandaloneWindow (const juce::String& title, juce::StandalonePluginHolder& holder, Actions actions);
    ~StandaloneWindow() override;

    PlayerContent* content() const;

    /** Builds the content again for a new plug-in instance (after a reset). */
    void rebuildContent();

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** The keys the editor takes for undo and redo; the menu sends them to it. */
    static const juce::KeyPress undoKey, redoKey, quitKey;

private:
    void showOptionsMenu();
    void saveStateAs();
    /** Where the holder keeps the state file last saved or opened. */
    static constexpr const char* lastStateFileKey = "lastStateFile";
    void keepOnScreen();
    void repaintSoon();
    static constexpr int afterChangeMs = 60;
    void sendToEditor (const juce::KeyPress&);
    void undo();
    void redo();
    juce::UndoManager* editorHistory() const;

    juce::StandalonePluginHolder& holder;
    Actions actions;
    juce::MidiKeyboardState keyboardState;
    juce::TextButton optionsButton { "Options" };
};
} // namespace marvoli::standalone
