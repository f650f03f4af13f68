/*
 * Builds one SequencerStep per pad of the model's pattern and lays them out eight to a row at
 * fixed pixel positions, with a power switch beside rows 1 to 3. Row flags are kept in rowEnabled
 * and pushed to the model and to onRowEnabledChanged; showRow dims the steps of a row that is off.
 * followPattern rebinds the existing steps to a replaced pattern, adding or removing steps to
 * match its length. The undo manager is stored so that steps created later receive it too.
 */
#include "Sequencer.h"

#include "editor/EmbeddedResources.h"

namespace marvoli::editor
{

namespace
{
constexpr float enabledAlpha = 1.0f;
constexpr float disabledAlpha = 0.5f;
} // namespace

Sequencer::Sequencer (SequencerModel& pattern)
    : model (pattern)
{
    // Makes sure a pattern exists before its step count and pads are read.
    model.ensurePattern();

    for (int r = 0; r < numRows; ++r)
        rowEnabled[r] = model.isRowEnabled (r);

    for (int s = 0; s < model.getNumSteps(); ++s)
        addAndMakeVisible (steps.add (new SequencerStep (model.getPad (s))));

    for (int r = 0; r < numRows; ++r)
        showRow (r);

    buildRowToggles();
    setSize (800, 500);
}

void Sequencer::followPattern()
{
    model.ensurePattern();

    // Steps keep their place (and their lit state); only the pads under them change.
    const int count = model.getNumSteps();
    if (steps.size() > count)
        steps.removeRange (count, steps.size() - count);
    for (int s = 0; s < count; ++s)
    {
        if (s < steps.size())
            steps[s]->setPad (model.getPad (s));
        else
        {
            addAndMakeVisible (steps.add (new SequencerStep (model.getPad (s))));
            // setUndoManager only reached the steps that existed when it was called, so each new
            // step is given the stored manager here.
            steps.getLast()->setUndoManager (undoManager);
        }
    }

    for (int r = 0; r < numRows; ++r)
    {
        rowEnabled[r] = model.isRowEnabled (r);
        showRow (r);

        if (auto& toggle = rowToggles[(size_t) r])
        {
            toggle->setToggleState (rowEnabled[r], juce::dontSendNotification);
            toggle->setAlpha (rowEnabled[r] ? enabledAlpha : disabledAlpha);
        }
    }

    resized();
}

void Sequencer::showRow (int row)
{
    // A row that is off dims its steps and takes their numbers out of reach.
    for (int s = row * stepsPerRow; s < (row + 1) * stepsPerRow && s < steps.size(); ++s)
    {
        steps[s]->setEnabled (rowEnabled[row]);
        steps[s]->setAlpha (rowEnabled[row] ? enabledAlpha : disabledAlpha);
    }
}

Sequencer::~Sequencer() = default;

void Sequencer::buildRowToggles()
{
    const auto powerIcon = EmbeddedResources::image (EmbeddedResources::powerIcon);

    // Row 0 gets no switch; its flag can still change through setRowEnabled or followPattern.
    for (int r = 1; r < numRows; ++r)
    {
        auto button = std::make_unique<juce::ImageButton> ("rowToggle" + juce::String (r));
        addAndMakeVisible (*button);
        button->setClickingTogglesState (true);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->setImages (true, true, true, powerIcon, 1.0f, juce::Colours::transparentBlack, powerIcon, 1.0f,
                           juce::Colours::transparentBlack, powerIcon, 1.0f, juce::Colours::transparentBlack, 0.0f);
        button->setToggleState (rowEnabled[r], juce::dontSendNotification);
        button->setAlpha (rowEnabled[r] ? enabledAlpha : disabledAlpha);

        // The raw button pointer stays valid because rowToggles owns the button for as long as the
        // grid exists.
        button->onClick = [this, r, b = button.get()]
        {
            const bool on = b->getToggleState();
            b->setAlpha (on ? enabledAlpha : disabledAlpha);
            setRowEnabled (r, on);
        };

        rowToggles[(size_t) r] = std::move (button);
    }
}

void Sequencer::setRowEnabled (int row, bool enabled)
{
    // Rows outside 0 to numRows - 1 are ignored, leaving the flags, the model and the callback
    // untouched.
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    rowEnabled[row] = enabled;
    showRow (row);

    model.setRowEnabled (row, enabled);

    if (onRowEnabledChanged)
        onRowEnabledChanged (row, enabled);
}

void Sequencer::paint (juce::Graphics&)
{
    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).
}

void Sequencer::resized()
{
    static constexpr int columnX[stepsPerRow] { 228, 272, 316, 360, 403, 447, 491, 534 };
    constexpr int stepSize = 38;

    // For row 2 this gives 2 × 41.85 + 157.3 = 240.99, truncated to 240; step 13 lands in column 5
    // at x 447 and row 1 at y 199.
    auto rowY = [] (int r) { return r == 0 ? 157 : (int) ((float) r * 41.85f + 157.3f); };

    for (int s = 0; s < steps.size(); ++s)
        steps[s]->setBounds (columnX[s % stepsPerRow], rowY (s / stepsPerRow), stepSize, stepSize);

    for (int r = 1; r < numRows; ++r)
        if (rowToggles[(size_t) r] != nullptr)
            rowToggles[(size_t) r]->setBounds (188, (int) ((float) r * 41.85f + 157.3f + 10.0f), 13, 13);
}

void Sequencer::setUndoManager (juce::UndoManager* history)
{
    undoManager = history;
    for (auto* step : steps)
        step->setUndoManager (history);
}

} // namespace marvoli::editor
