#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace marvoli::standalone
{
/** What the app's window shows: the plug-in's own window at its own size, and under it an
    on-screen keyboard that also follows the computer's keys (the row from A, 'a' being note 24,
    the note that plays the main sample at its recorded speed), so the instrument can be played
    without a MIDI keyboard. Keys it does not play go on to the window above (quit, undo). */
class PlayerContent final : public juce::Component, private juce::ComponentListener
{
public:
    static constexpr int keyboardHeight = 72;
    static constexpr int lowestNote = 24, highestNote = 96, computerKeysOctave = 2;

    PlayerContent (juce::AudioProcessor& processor, juce::MidiKeyboardState& keyboardState);
    ~PlayerContent() override;

    juce::AudioProcessorEditor* editor() const noexcept { return pluginEditor.get(); }

    /** Gives the keyboard the computer's keys (after the window is shown, or a click). */
    void focusKeyboard();

    /** While a saved project is being opened the plug-in's window and the keyboard take no input
        (what they would change is about to be replaced) and a line over the keyboard says why. */
    void setOpening (bool isOpening);

    void resized() override;
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;

    /** The computer's keys reach the keyboard wherever the focus is in the window (a knob, a
        button, the editor's background), except while a text field is being edited. */
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void fitToEditor();
    bool keysGoToTheKeyboard() const;

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> pluginEditor;
    juce::MidiKeyboardComponent keyboard;
    juce::Label openingNote { {}, "Opening the saved project..." };
};
} // namespace marvoli::standalone
