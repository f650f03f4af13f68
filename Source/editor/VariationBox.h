#pragma once

#include "BurgerButton.h"
#include "VariationFileButton.h"
#include "state/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class TarnikAudioProcessor;

namespace marvoli::editor
{

class VariationClipboard;

/** One variation on the DASHBOARD page: an outlined box with the variation's number, its three slots
    and the burger button whose menu copies, pastes and clears the slots. The box fills purple
    while its variation plays.

    The component reaches a little beyond the outline on every side, because the slots overhang
    it on the left and right; place it with setOutlineOrigin(). */
class VariationBox : public juce::Component
{
public:
    /** Pastes, clears and a take's removal become steps of `history`. */
    VariationBox (TarnikAudioProcessor&, VariationClipboard&, int variation, const juce::Font& numberFont,
                  juce::UndoManager& history);
    ~VariationBox() override;

    static constexpr int outlineWidth = 114, outlineHeight = 63;

    /** Places the box so that its outline's top-left corner is at `origin` in the parent. */
    void setOutlineOrigin (juce::Point<int> origin);

    /** The outline's area in the parent's coordinates. */
    juce::Rectangle<int> getOutlineBounds() const;

    int getVariation() const noexcept { return variation; }

    void setLit (bool shouldBeLit);
    bool isLit() const noexcept { return lit; }

    /** Shows the takes the state now names (after a restore): a knob for each, and the slot after
        the last one. */
    void showSlotsFromState();

    /** Bit k set while slot k shows a loaded take. */
    juce::uint32 loadedSlotBits() const;

    /** Opens the variation's menu at the mouse (the burger button's click). */
    void showMenu();

    /** The menu's answer: 1 copies, 2 pastes, 3 clears; anything else does nothing. */
    void handleMenuResult (int result);

    /** Opens slot k's take menu at the mouse (a right-click on its knob). */
    void showTakeMenu (int slot);

    /** A take menu's answer for slot k: Replace… opens the file chooser, Remove empties the slot
        and moves the later takes up, so the loaded takes stay side by side. */
    void handleTakeMenuResult (int slot, int result);

    /** A file one of the slots was given could not be read; `kept` tells whether that slot still
        plays a take. */
    std::function<void (const juce::File&, bool kept)> onRefused;

    VariationFileButton& getSlot (int slot) { return *slots[(size_t) slot]; }
    BurgerButton& getBurgerButton() noexcept { return burger; }
    juce::Label& getNumberLabel() noexcept { return number; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** A slot shows only once every slot before it holds a file. */
    void refreshSlotVisibility();

    void recordEdit (const juce::String& name, const std::function<void()>& edit);
    void removeTake (int slot);

    TarnikAudioProcessor& processor;
    VariationClipboard& clipboard;
    juce::UndoManager& history;
    const int variation;
    bool lit = false;
    bool menuOpen = false;

    BurgerButton burger;
    juce::Label number;
    std::array<std::unique_ptr<VariationFileButton>, marvoli::numSlots> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VariationBox)
};

} // namespace marvoli::editor
