/*
 * Builds one variation's box from a number label, a burger button and a row of slot buttons. The
 * slots load takes through the processor's sample loader and are set from the processor's slots
 * model after construction, a paste, a clear or a removal. A slot becomes visible only once every
 * slot before it holds a file. Copy goes straight to the shared clipboard, while paste, clear and
 * removal are recorded as undo steps through VariationTakesAction. Undo and redo reach back into
 * the box only while it still exists. The menuOpen flag marks a pending menu, so that the
 * destructor can dismiss it.
 */
#include "VariationBox.h"

#include "EditorColours.h"
#include "EmbeddedResources.h"
#include "VariationClipboard.h"
#include "VariationMenu.h"
#include "history/VariationTakesAction.h"
#include "plugin/PluginProcessor.h"

namespace marvoli::editor
{

namespace
{
// Where the outline's top-left corner sits inside the component: the first slot overhangs the
// outline by 7 pixels on the left, the last by 7 on the right, and the 1-pixel stroke by half a
// pixel all round.
const juce::Point<int> outlineOffset { 8, 1 };
// With an outline of 114 by 63, the component is 130 by 65: 8 pixels are added left and right and
// 1 pixel top and bottom.
constexpr int componentWidth = VariationBox::outlineWidth + 16, componentHeight = VariationBox::outlineHeight + 2;

// Slot k's area: three 60-pixel slots, 34 apart, overlapping where only their knobs take the pointer.
juce::Rectangle<int> slotBounds (int k)
{
    // Slot 0 starts at x 1 and slot 2 ends at x 129. The outline spans x 8 to 122, so each end
    // slot overhangs it by 7 pixels; every slot sits 8 pixels below the outline's top.
    return { outlineOffset.x - 7 + 34 * k, outlineOffset.y + 8, 60, 48 };
}
} // namespace

VariationBox::VariationBox (TarnikAudioProcessor& p, VariationClipboard& sharedClipboard, int variationIndex,
                            const juce::Font& numberFont, juce::UndoManager& undoHistory)
    : processor (p),
      clipboard (sharedClipboard),
      history (undoHistory),
      variation (variationIndex)
{
    // Only the burger and the slots take the pointer; the rest of the box is the page's.
    setInterceptsMouseClicks (false, true);

    burger.onMenuClick = [this] { showMenu(); };
    addAndMakeVisible (burger);

    // Variations count from 0 but are shown from 1.
    number.setText (juce::String (variation + 1), juce::dontSendNotification);
    number.setFont (numberFont);
    number.setColour (juce::Label::textColourId, juce::Colours::white);
    number.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (number);

    // The two icons are fetched once and handed to every slot.
    const auto idleIcon = EmbeddedResources::get (EmbeddedResources::importIconGrey);
    const auto hoverIcon = EmbeddedResources::get (EmbeddedResources::importIconWhite);

    for (int k = 0; k < numSlots; ++k)
    {
        auto& slot = slots[(size_t) k];
        // Each slot gets the parameter tree and the id of its own volume parameter, so its knob
        // follows that variation and slot.
        slot = std::make_unique<VariationFileButton> (slotBounds (k), idleIcon.data, idleIcon.size, hoverIcon.data,
                                                      hoverIcon.size, p.parameters,
                                                      ParameterIDs::slotVolume (variation, k));
        // The sample loader hands a loaded sound to the processor itself; the box only shows it.
        slot->setLoader (&processor.getSampleStore().getSampleLoader(), SampleLoader::slotTarget (variation, k));
        // Whenever a slot reports a change of mark, the visibility rule runs again, so the next
        // slot appears or hides.
        slot->onMarked = [this] { refreshSlotVisibility(); };
        slot->onTakeMenu = [this, k] { showTakeMenu (k); };
        // Whether the slot still holds a file is read at the moment of the refusal.
        slot->onRefused = [this, k] (const juce::File& file)
        {
            if (onRefused)
                onRefused (file, slots[(size_t) k]->hasFile);
        };
        addAndMakeVisible (*slot);
    }

    // The slots are shown from the state before setSize. setSize lays out the children through
    // resized().
    showSlotsFromState();
    setSize (componentWidth, componentHeight);
}

VariationBox::~VariationBox()
{
    // A menu still open goes with its box.
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
}

void VariationBox::setOutlineOrigin (juce::Point<int> origin)
{
    // For example, an origin of (100, 50) places the box at (92, 49) with a size of 130 by 65.
    setBounds (juce::Rectangle<int> (componentWidth, componentHeight).withPosition (origin - outlineOffset));
}

juce::Rectangle<int> VariationBox::getOutlineBounds() const
{
    // The box's own position is added, so the result is in the parent's space rather than the
    // box's.
    return { getX() + outlineOffset.x, getY() + outlineOffset.y, outlineWidth, outlineHeight };
}

void VariationBox::setLit (bool shouldBeLit)
{
    // An unchanged state returns early, so no repaint is queued.
    if (lit == shouldBeLit)
        return;

    lit = shouldBeLit;
    repaint();
}

void VariationBox::showSlotsFromState()
{
    const auto& model = processor.getSlots();
    for (int k = 0; k < numSlots; ++k)
    {
        auto& slot = *slots[(size_t) k];
        if (model.holdsTake (variation, k))
        {
            slot.setTakeName (model.getFileName (variation, k));
            slot.markLoaded();
        }
        else
        {
            // An empty slot also loses any name it showed before.
            slot.setTakeName ({});
            slot.markEmpty();
        }
    }
}

juce::uint32 VariationBox::loadedSlotBits() const
{
    // For example, slots 0 and 1 loaded and slot 2 empty give 0b011, which is 3.
    juce::uint32 bits = 0;
    for (int k = 0; k < numSlots; ++k)
        if (slots[(size_t) k]->hasFile)
            bits |= 1u << k;
    return bits;
}

void VariationBox::refreshSlotVisibility()
{
    // With a file only in slot 0: slot 0 is shown and the flag stays true; slot 1 is shown and the
    // flag turns false; slot 2 is hidden.
    bool earlierSlotsHoldFiles = true;
    for (auto& slot : slots)
    {
        slot->setVisible (earlierSlotsHoldFiles);
        earlierSlotsHoldFiles = earlierSlotsHoldFiles && slot->hasFile;
    }
}

void VariationBox::showMenu()
{
    // The flag is set before the menu opens, because the result callback clears it and the
    // destructor reads it.
    menuOpen = true;
    VariationMenu::show (*this,
                         [this] (int result)
                         {
                             menuOpen = false;
                             handleMenuResult (result);
                         });
}

void VariationBox::handleMenuResult (int result)
{
    switch (result)
    {
        case VariationMenu::copy:
            clipboard.copy (variation);
            break;

        case VariationMenu::paste:
            // The paste runs inside an undo step, and the slots are redrawn only when the
            // clipboard returned a result.
            recordEdit ("Paste takes",
                        [this]
                        {
                            if (clipboard.paste (variation))
                                showSlotsFromState();
                        });
            break;

        case VariationMenu::clear:
            recordEdit ("Clear takes",
                        [this]
                        {
                            // A clear that returns false, because the variation does not exist,
                            // leaves the slots as they are shown.
                            if (clipboard.clear (variation))
                                showSlotsFromState();
                        });
            break;

        default:
            break; // dismissed
    }
}

void VariationBox::recordEdit (const juce::String& name, const std::function<void()>& edit)
{
    // Undo and redo can run after this box is deleted, so the callback goes through a SafePointer
    // and ignores its int argument.
    juce::Component::SafePointer<VariationBox> safe (this);
    VariationTakesAction::record (&history, name, processor, variation, edit,
                                  [safe] (int)
                                  {
                                      if (safe != nullptr)
                                          safe->showSlotsFromState();
                                  });
}

void VariationBox::showTakeMenu (int slot)
{
    // An index outside the slots opens no menu.
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    menuOpen = true;
    VariationMenu::showTakeMenu (*this,
                                 [this, slot] (int result)
                                 {
                                     menuOpen = false;
                                     handleTakeMenuResult (slot, result);
                                 });
}

void VariationBox::handleTakeMenuResult (int slot, int result)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    // Any other answer, such as a dismissed menu, does nothing.
    if (result == VariationMenu::replaceTake)
        slots[(size_t) slot]->openFileChooser();
    else if (result == VariationMenu::removeTake)
        recordEdit ("Remove take", [this, slot] { removeTake (slot); });
}

void VariationBox::removeTake (int slot)
{
    // The later takes move up a slot, each with its volume, so that no gap is left.
    auto takes = VariationTakes::capture (processor, variation);
    // Removing a slot that holds no take changes nothing.
    if (! takes.takes[(size_t) slot].holdsTake())
        return;

    // With three slots A (0.5), B (0.7) and C (0.9), removing slot 0 gives B (0.7), C (0.9) and an
    // empty slot that keeps 0.9. A's volume is dropped.
    const auto lastVolume = takes.takes.back().volume;
    for (size_t k = (size_t) slot; k + 1 < takes.takes.size(); ++k)
        takes.takes[k] = takes.takes[k + 1];
    takes.takes.back() = {};
    takes.takes.back().volume = lastVolume;

    // The changed takes are handed to the processor first, and the slots are then redrawn from the
    // resulting state.
    takes.install (processor);
    showSlotsFromState();
}

void VariationBox::paint (juce::Graphics& g)
{
    // Drawn in the page's coordinates: the corners' curve points are computed from the absolute
    // position, so the anti-aliased corners come out pixel for pixel as the window has always drawn them.
    g.addTransform (juce::AffineTransform::translation ((float) -getX(), (float) -getY()));
    // After the translation, these parent-space bounds map back onto the box's own pixels.
    const auto outline = getOutlineBounds().toFloat();

    // The fill comes before the outline, so the white stroke stays on top of the purple.
    if (lit)
    {
        g.setColour (juce::Colour (EditorColours::highlightPurple));
        g.fillRoundedRectangle (outline, 2.0f);
    }

    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (outline, 2.0f, 1.0f);
}

void VariationBox::resized()
{
    // The label and burger are placed relative to the outline's corner, not the component's.
    number.setBounds (outlineOffset.x + 2, outlineOffset.y + 4, 18, 15);
    burger.setBounds (outlineOffset.x + 98, outlineOffset.y + 8, 10, 10);

    for (int k = 0; k < numSlots; ++k)
        slots[(size_t) k]->setBounds (slotBounds (k));
}

} // namespace marvoli::editor
