#include "PlayerContent.h"

namespace marvoli::standalone
{
PlayerContent::PlayerContent (juce::AudioProcessor& p, juce::MidiKeyboardState& keyboardState)
    : processor (p),
      pluginEditor (p.createEditorIfNeeded()),
      keyboard (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    keyboard.setAvailableRange (lowestNote, highestNote);
    keyboard.setKeyPressBaseOctave (computerKeysOctave);
    keyboard.setScrollButtonsVisible (false);
    keyboard.setWantsKeyboardFocus (true);
    addAndMakeVisible (keyboard);

    openingNote.setJustificationType (juce::Justification::centred);
    openingNote.setColour (juce::Label::backgroundColourId, juce::Colour (0xff1b1b1f));
    openingNote.setColour (juce::Label::textColourId, juce::Colours::white);
    addChildComponent (openingNote);

    // A click anywhere in the content that no control takes hands the keys back to the keyboard.
    setWantsKeyboardFocus (true);

    if (pluginEditor != nullptr)
    {
        addAndMakeVisible (*pluginEditor);
        pluginEditor->addComponentListener (this);
    }
    fitToEditor();
}

PlayerContent::~PlayerContent()
{
    if (pluginEditor != nullptr)
    {
        pluginEditor->removeComponentListener (this);
        processor.editorBeingDeleted (pluginEditor.get());
        pluginEditor.reset();
    }
}

void PlayerContent::focusKeyboard()
{
    if (isShowing())
        keyboard.grabKeyboardFocus();
}

void PlayerContent::setOpening (bool isOpening)
{
    // Disabled and deaf to the mouse: a control that acts on a click (a drop target opening its
    // chooser) would otherwise still take one.
    if (pluginEditor != nullptr)
    {
        pluginEditor->setEnabled (! isOpening);
        pluginEditor->setInterceptsMouseClicks (! isOpening, ! isOpening);
    }
    keyboard.setEnabled (! isOpening);
    keyboard.setInterceptsMouseClicks (! isOpening, ! isOpening);
    openingNote.setVisible (isOpening);
    if (! isOpening)
        focusKeyboard();
}

void PlayerContent::focusGained (FocusChangeType)
{
    keyboard.grabKeyboardFocus();
}

bool PlayerContent::keysGoToTheKeyboard() const
{
    if (! keyboard.isEnabled())
        return false;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return dynamic_cast<juce::TextEditor*> (focused) == nullptr;
}

bool PlayerContent::keyPressed (const juce::KeyPress& key)
{
    // Reached only when the focused control did not take the key itself.
    return keysGoToTheKeyboard() && ! keyboard.hasKeyboardFocus (false) && keyboard.keyPressed (key);
}

bool PlayerContent::keyStateChanged (bool isKeyDown)
{
    return keysGoToTheKeyboard() && ! keyboard.hasKeyboardFocus (false) && keyboard.keyStateChanged (isKeyDown);
}

void PlayerContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void PlayerContent::resized()
{
    auto area = getLocalBounds();
    if (pluginEditor != nullptr)
        pluginEditor->setTopLeftPosition (0, 0);
    keyboard.setBounds (area.removeFromBottom (keyboardHeight));
    openingNote.setBounds (keyboard.getBounds());
    const int whiteKeys = (highestNote - lowestNote) / 12 * 7 + 1;
    keyboard.setKeyWidth ((float) keyboard.getWidth() / (float) whiteKeys);
}

void PlayerContent::componentMovedOrResized (juce::Component&, bool, bool)
{
    // A zoom or a new desktop scale changes the editor's transform, which arrives as neither a move
    // nor a resize; fitting is cheap when nothing changed.
    fitToEditor();
}

void PlayerContent::fitToEditor()
{
    const auto editorArea =
        pluginEditor != nullptr ? pluginEditor->getBoundsInParent() : juce::Rectangle<int> (800, 500);
    setSize (editorArea.getWidth(), editorArea.getHeight() + keyboardHeight);
    resized();
}
} // namespace marvoli::standalone
