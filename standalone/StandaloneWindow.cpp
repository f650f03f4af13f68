#include "StandaloneWindow.h"

#include "PluginHolder.h"
#include "editor/PluginEditor.h"

namespace marvoli::standalone
{
const juce::KeyPress StandaloneWindow::undoKey { 'z', juce::ModifierKeys::commandModifier, 0 };
const juce::KeyPress StandaloneWindow::redoKey {
    'z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0
};
const juce::KeyPress StandaloneWindow::quitKey { 'q', juce::ModifierKeys::commandModifier, 0 };

StandaloneWindow::StandaloneWindow (const juce::String& title, juce::StandalonePluginHolder& h, Actions a)
    : juce::DocumentWindow (
        title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      holder (h),
      actions (std::move (a))
{
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    // The keyboard plays through the player's own MIDI queue, as a MIDI device's notes do.
    keyboardState.addListener (&holder.player.getMidiMessageCollector());
    rebuildContent();
    setResizable (false, false);
}

StandaloneWindow::~StandaloneWindow()
{
    keyboardState.removeListener (&holder.player.getMidiMessageCollector());
    clearContentComponent();
}

PlayerContent* StandaloneWindow::content() const
{
    return dynamic_cast<PlayerContent*> (getContentComponent());
}

void StandaloneWindow::rebuildContent()
{
    clearContentComponent();
    keyboardState.allNotesOff (0);
    if (holder.processor != nullptr)
        setContentOwned (new PlayerContent (*holder.processor, keyboardState), true);
}

void StandaloneWindow::closeButtonPressed()
{
    actions.quit();
}

bool StandaloneWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == quitKey)
    {
        actions.quit();
        return true;
    }
    if (key == undoKey)
    {
        undo();
        return true;
    }
    if (key == redoKey)
    {
        redo();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

void StandaloneWindow::resized()
{
    juce::DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
    keepOnScreen();
    repaintSoon();
}

void StandaloneWindow::repaintSoon()
{
    // The X server shows what a grown window or a closed menu uncovered only once the window paints
    // it again, and a paint made before the server has applied the change does not reach there:
    // once more a moment later.
    repaint();
    juce::Timer::callAfterDelay (afterChangeMs,
                                 [safe = juce::Component::SafePointer<StandaloneWindow> (this)]
                                 {
                                     if (safe != nullptr)
                                         safe->repaint();
                                 });
}

void StandaloneWindow::keepOnScreen()
{
    // A zoom, or a project opened with a zoom of its own, grows the window from its top-left corner:
    // where that reaches past its display's edge, the window moves back onto the display.
    if (! isOnDesktop())
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        return;
    const auto area = display->userArea;
    const auto bounds = getBounds();
    const int x =
        juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - bounds.getWidth()), bounds.getX());
    const int y =
        juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - bounds.getHeight()), bounds.getY());
    if (x != bounds.getX() || y != bounds.getY())
        setTopLeftPosition (x, y);
}

void StandaloneWindow::sendToEditor (const juce::KeyPress& key)
{
    if (auto* c = content())
        if (auto* editor = c->editor())
            editor->keyPressed (key);
}

juce::UndoManager* StandaloneWindow::editorHistory() const
{
    if (auto* c = content())
        if (auto* editor = dynamic_cast<TarnikAudioProcessorEditor*> (c->editor()))
            return &editor->getUndoManager();
    return nullptr;
}

void StandaloneWindow::undo()
{
    // The window's own steps first; once none is left, a reset is undone.
    if (auto* history = editorHistory(); history != nullptr && history->canUndo())
        sendToEditor (undoKey);
    else if (actions.undoReset)
        actions.undoReset();
}

void StandaloneWindow::redo()
{
    sendToEditor (redoKey);
}

void StandaloneWindow::saveStateAs()
{
    // The dialog proposes the file last saved or opened. Before there is one, the holder would
    // propose the documents folder itself as the file's name: a project file in it instead.
    if (auto* settings = holder.settings.get())
    {
        const auto last = settings->getValue (lastStateFileKey);
        const juce::File lastFile = juce::File::isAbsolutePath (last) ? juce::File (last) : juce::File();
        if (lastFile == juce::File() || lastFile.isDirectory())
        {
            auto folder =
                lastFile.isDirectory() ? lastFile : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
            if (! folder.isDirectory())
                folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            settings->setValue (lastStateFileKey, folder.getChildFile (getName() + " project.state").getFullPathName());
        }
    }
    holder.askUserToSaveState();
}

void StandaloneWindow::showOptionsMenu()
{
    auto* history = editorHistory();
    const bool canUndo = (history != nullptr && history->canUndo()) || (actions.canUndoReset && actions.canUndoReset());
    const bool canRedo = history != nullptr && history->canRedo();

    juce::PopupMenu menu;
    menu.addItem ("Audio/MIDI Settings...", [this] { holder.showAudioSettingsDialog(); });
    menu.addSeparator();
    menu.addItem ("Undo\tCtrl+Z", canUndo, false, [this] { undo(); });
    menu.addItem ("Redo\tCtrl+Shift+Z", canRedo, false, [this] { redo(); });
    menu.addSeparator();
    menu.addItem ("Save current state...", [this] { saveStateAs(); });
    menu.addItem ("Load a saved state...", [this] { holder.askUserToLoadState(); });
    menu.addSeparator();
    menu.addItem ("Reset to default state", [this] { actions.resetToDefaultState(); });
    menu.addSeparator();
    menu.addItem ("Quit\tCtrl+Q", [this] { actions.quit(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (optionsButton),
                        [safe = juce::Component::SafePointer<StandaloneWindow> (this)] (int)
                        {
                            if (safe != nullptr)
                                safe->repaintSoon();
                        });
}
} // namespace marvoli::standalone
