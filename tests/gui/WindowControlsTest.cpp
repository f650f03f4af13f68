// Every control of the window driven as a user drives it: real clicks and key strokes in the
// Standalone app's window, checked on screenshots and on the state the app saves when closed.
#include "support/SavedState.h"
#include "support/StandaloneSession.h"

#include "../support/AudioFixtures.h"
#include "plugin/PluginProcessor.h"

#include "state/StateFormat.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour purple { 0xFF3A104A };

int savedPad (const juce::ValueTree& tree, int index)
{
    return tree.getChildWithName ("SequencerState").getChildWithProperty ("index", index).getProperty ("value", -1);
}

int brightestRed (const juce::Image& image, juce::Rectangle<int> area)
{
    int brightest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed());
    return brightest;
}

bool isPurple (juce::Colour c)
{
    return StandaloneSession::near (c, purple, 14);
}

// Where things are, in the editor's coordinates.
juce::Point<int> burger (int v)
{
    return { (v % 4 == 3 ? 633 : 260 + 124 * (v % 4)) + 103, (v < 4 ? 119 : 192) + 13 };
}
juce::Point<int> knobCentre (int v, int k)
{
    return { (v % 4 == 3 ? 633 : 260 + 124 * (v % 4)) + 23 + 34 * k, (v < 4 ? 119 : 192) + 42 };
}
juce::Point<int> rackButton (int i)
{
    return { 237 + 41 * i + 19, 302 + 8 };
}
juce::Point<int> step (int row, int column)
{
    static const int xs[] { 228, 272, 316, 360, 403, 447, 491, 534 };
    static const int ys[] { 157, 199, 241, 282 };
    return { xs[column] + 19, ys[row] + 19 };
}
const juce::Point<int> powerButton { 58, 308 }, dashboardRewind { 733, 100 }, sequencerRewind { 736, 107 },
    inputCaption { 106, 483 }, toSequencer { 643 + 62, 30 }, toDashboard { 31 + 62, 30 };
const juce::Rectangle<int> effectsCaption { 71, 302, 70, 14 };

/** A session whose variation 1 holds two takes at −3 and −6 dB, their files on disk. */
class RealWindowControls : public ::testing::Test
{
protected:
    static juce::MemoryBlock stateWithTwoTakes (const AudioFixtures& files)
    {
        TarnikAudioProcessor donor;
        donor.getSampleStore().loadVariationFile (0, 0, files.writeWav ("first.wav", AudioFixtures::ramp (2, 2000)));
        donor.getSampleStore().loadVariationFile (0, 1, files.writeWav ("second.wav", AudioFixtures::ramp (1, 1500)));
        for (auto [k, db] : { std::pair (1, -3.0f), std::pair (2, -6.0f) })
        {
            const auto id = "variation_1_slot_" + juce::String (k) + "_volume";
            auto* volume = donor.parameters.getParameter (id);
            volume->setValueNotifyingHost (volume->convertTo0to1 (db));
            // The parameter tree copies values into its state on a timer; a save made at once
            // would still carry the old value.
            donor.parameters.state.getChildWithProperty ("id", id).setProperty ("value", db, nullptr);
        }
        juce::MemoryBlock state;
        donor.getStateInformation (state);
        return state;
    }

    /** Clicks an item of the pop-up menu that a click at `opener` opens; items count from 0.
        Returns the menu as it looked with the pointer over that item. */
    juce::Image chooseMenuItem (StandaloneSession& session, juce::Point<int> opener, int item, const juce::String& name)
    {
        const auto before = session.screenshotScreen (name + "-before");
        session.click (opener.x, opener.y);

        // The menu opens beside the pointer, left or right of it: a new white (or, under the
        // pointer, light grey) block with one corner at the pointer.
        const auto pointer = session.editorOrigin() + opener;
        auto menuColour = [] (juce::Colour c)
        {
            return StandaloneSession::near (c, juce::Colours::white, 2)
                   || StandaloneSession::near (c, juce::Colours::lightgrey, 2);
        };
        juce::Image screen;
        juce::Rectangle<int> menu;
        StandaloneSession::waitFor (
            [&]
            {
                screen = session.screenshotScreen (name + "-open");
                auto isMenu = [&] (int x, int y)
                {
                    return juce::isPositiveAndBelow (x, screen.getWidth())
                           && juce::isPositiveAndBelow (y, screen.getHeight()) && menuColour (screen.getPixelAt (x, y));
                };
                for (int dx : { 4, -4 })
                {
                    const int x = pointer.x + dx, y = pointer.y + 4;
                    if (! isMenu (x, y) || screen.getPixelAt (x, y) == before.getPixelAt (x, y))
                        continue;
                    int top = y, bottom = y;
                    while (isMenu (x, top - 1))
                        --top;
                    while (isMenu (x, bottom + 1))
                        ++bottom;
                    int left = x, right = x;
                    while (isMenu (left - 1, top + 1))
                        --left;
                    while (isMenu (right + 1, top + 1))
                        ++right;
                    menu = { left, top, right - left + 1, bottom - top + 1 };
                    return menu.getHeight() > 30 && menu.getWidth() > 30;
                }
                return false;
            });
        EXPECT_GT (menu.getHeight(), 30) << "no menu beside the pointer";
        if (menu.getHeight() <= 30)
            return {};

        const int rowHeight = menu.getHeight() / 3;
        const auto itemCentre = juce::Point<int> (menu.getX() + 25, menu.getY() + rowHeight * item + rowHeight / 2)
                                - session.editorOrigin();
        SCOPED_TRACE (name + ": menu at " + menu.toString());
        // The menu follows the pointer by polling it: move in two steps and let it see both.
        session.moveTo (itemCentre.x - 6, itemCentre.y);
        StandaloneSession::waitFor ([] { return false; }, 400);
        session.moveTo (itemCentre.x, itemCentre.y);
        StandaloneSession::waitFor ([] { return false; }, 400);
        auto hovered = session.screenshotScreen (name + "-hover");
        session.click (itemCentre.x, itemCentre.y);
        return hovered.getClippedImage (menu).createCopy();
    }

    /** Clicks an editable text and types into the editor that opens. */
    static void typeInto (StandaloneSession& session, juce::Point<int> where, const juce::String& text,
                          const juce::String& name)
    {
        const auto area = juce::Rectangle<int> (where.x - 20, where.y - 6, 40, 12);
        const auto atRest = session.screenshot (name + "-at-rest");
        session.click (where.x, where.y);
        StandaloneSession::waitFor (
            [&]
            {
                const auto now = session.screenshot (name + "-editing");
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                        if (! StandaloneSession::near (now.getPixelAt (x, y), atRest.getPixelAt (x, y), 30))
                            return true;
                return false;
            });
        session.key ("ctrl+a");
        // A leading minus would read as an option to xdotool: it goes as a key of its own.
        if (text.startsWithChar ('-'))
            session.key ("minus");
        session.type (text.trimCharactersAtStart ("-"));
        session.key ("Return");
    }

    AudioFixtures files;
};
} // namespace

TEST_F (RealWindowControls, DashboardRacksEffectsGainAndVariationMenus)
{
    StandaloneSession::Options options;
    options.initialState = stateWithTwoTakes (files);
    StandaloneSession session (options);
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    auto first = session.screenshot ("controls-start");
    EXPECT_TRUE (isPurple (first.getPixelAt (knobCentre (0, 0).x, knobCentre (0, 0).y)))
        << "restored take shows its knob";
    EXPECT_TRUE (isPurple (first.getPixelAt (rackButton (0).x - 15, rackButton (0).y)));

    // Rack selector 3.
    session.click (rackButton (2).x, rackButton (2).y);
    auto racks = session.waitForPixel (rackButton (2).x - 15, rackButton (2).y, isPurple, "controls-rack-3");
    EXPECT_TRUE (isPurple (racks.getPixelAt (rackButton (2).x - 15, rackButton (2).y)));
    EXPECT_FALSE (isPurple (racks.getPixelAt (rackButton (0).x - 15, rackButton (0).y)));

    // Effects off: the caption turns grey and the selected rack button dims; on again: back.
    session.click (powerButton.x, powerButton.y);
    auto dimmed = [] (juce::Colour c) { return ! StandaloneSession::near (c, purple, 8); };
    auto off = session.waitForPixel (rackButton (2).x - 15, rackButton (2).y, dimmed, "controls-effects-off");
    EXPECT_LT (brightestRed (off, effectsCaption), 170) << "EFFECTS caption still white";
    EXPECT_TRUE (dimmed (off.getPixelAt (rackButton (2).x - 15, rackButton (2).y))) << "rack button not dimmed";

    session.click (rackButton (5).x, rackButton (5).y); // ignored while the effects are off
    session.click (powerButton.x, powerButton.y);
    auto on = session.waitForPixel (rackButton (2).x - 15, rackButton (2).y, isPurple, "controls-effects-on");
    EXPECT_GT (brightestRed (on, effectsCaption), 220);
    EXPECT_TRUE (isPurple (on.getPixelAt (rackButton (2).x - 15, rackButton (2).y)));
    EXPECT_FALSE (isPurple (on.getPixelAt (rackButton (5).x - 15, rackButton (5).y)));

    // The input gain typed into its read-out; opened again, the read-out holds the new value.
    typeInto (session, inputCaption, "-6", "controls-gain");
    const auto captionAtRest = session.screenshot ("controls-gain-caption");
    session.click (inputCaption.x, inputCaption.y);
    const auto editing = session.screenshot ("controls-gain-editing-shows-minus-6.00-dB");
    session.key ("Escape");
    double changed = 0;
    for (int y = 473; y < 493; ++y)
        for (int x = 56; x < 156; ++x)
            changed +=
                std::abs (editing.getPixelAt (x, y).getBrightness() - captionAtRest.getPixelAt (x, y).getBrightness());
    EXPECT_GT (changed, 20.0) << "the read-out's editor did not open";

    // Variation 1's menu: Copy. Variation 6's menu: Paste; both takes' knobs appear there.
    auto menu = chooseMenuItem (session, burger (0), 0, "controls-menu-copy");
    chooseMenuItem (session, burger (5), 1, "controls-menu-paste");
    auto pasted = session.waitForPixel (knobCentre (5, 1).x, knobCentre (5, 1).y, isPurple, "controls-pasted");
    EXPECT_TRUE (isPurple (pasted.getPixelAt (knobCentre (5, 0).x, knobCentre (5, 0).y)));
    EXPECT_TRUE (isPurple (pasted.getPixelAt (knobCentre (5, 1).x, knobCentre (5, 1).y)));
    EXPECT_FALSE (isPurple (pasted.getPixelAt (knobCentre (5, 2).x, knobCentre (5, 2).y)));

    // The menu's look: white, with the item under the pointer on light grey.
    int white = 0, lightGrey = 0;
    for (int y = 0; y < menu.getHeight(); ++y)
    {
        const auto c = menu.getPixelAt (menu.getWidth() / 2, y);
        white += StandaloneSession::near (c, juce::Colours::white, 6) ? 1 : 0;
        lightGrey += StandaloneSession::near (c, juce::Colours::lightgrey, 6) ? 1 : 0;
    }
    EXPECT_GT (white, 5);
    EXPECT_GT (lightGrey, 5);

    // Clear on variation 1: its knobs go, the empty first target stays.
    chooseMenuItem (session, burger (0), 2, "controls-menu-clear");
    auto cleared = session.waitForPixel (
        knobCentre (0, 0).x, knobCentre (0, 0).y, [] (juce::Colour c) { return ! isPurple (c); }, "controls-cleared");
    EXPECT_FALSE (isPurple (cleared.getPixelAt (knobCentre (0, 0).x, knobCentre (0, 0).y)));
    EXPECT_FALSE (isPurple (cleared.getPixelAt (knobCentre (0, 1).x, knobCentre (0, 1).y)));

    session.click (dashboardRewind.x, dashboardRewind.y);

    auto tree = savedTree (session.closeAndReadState());
    ASSERT_TRUE (tree.isValid()) << "the app saved no state on close";
    EXPECT_FLOAT_EQ (savedParameter (tree, "effectsOn"), 1.0f);
    EXPECT_FLOAT_EQ (savedParameter (tree, "input"), -6.0f);
    EXPECT_EQ (tree.getProperty ("variation5slot0FilePath").toString(),
               files.directory().getChildFile ("first.wav").getFullPathName());
    EXPECT_EQ (tree.getProperty ("variation5slot1FilePath").toString(),
               files.directory().getChildFile ("second.wav").getFullPathName());
    EXPECT_FALSE (tree.hasProperty ("variation5slot2FilePath"));
    EXPECT_FLOAT_EQ (savedParameter (tree, "variation_6_slot_1_volume"), -3.0f);
    EXPECT_FLOAT_EQ (savedParameter (tree, "variation_6_slot_2_volume"), -6.0f);
    EXPECT_FALSE (tree.hasProperty ("variation0slot0FilePath"));
    EXPECT_FLOAT_EQ (savedParameter (tree, "variation_1_slot_1_volume"), -3.0f); // Clear keeps volumes
    EXPECT_EQ ((int) tree.getProperty ("variationPlaybackIndex", 0), 0);
}

TEST_F (RealWindowControls, SequencerPageRowsStepsAndRewind)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    session.click (toSequencer.x, toSequencer.y);
    const auto row1Outline = step (1, 0) + juce::Point<int> (0, -19); // a row-1 step's top border
    auto sequencer = session.waitForPixel (
        step (0, 0).x, step (0, 0).y - 19, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }, "sequencer-page");
    const float dimmed = sequencer.getPixelAt (row1Outline.x, row1Outline.y).getBrightness();

    // Row 1 switched on: its steps brighten from half opacity.
    session.click (194, 215);
    auto rowOn = session.waitForPixel (
        row1Outline.x, row1Outline.y, [dimmed] (juce::Colour c) { return c.getBrightness() > dimmed + 0.2f; },
        "sequencer-row-1-on");
    EXPECT_GT (rowOn.getPixelAt (row1Outline.x, row1Outline.y).getBrightness(), dimmed + 0.2f);

    // Step numbers typed into row 1: "5" stays 5, "12" becomes 8.
    for (auto [column, text] : { std::pair (0, "5"), std::pair (1, "12") })
    {
        typeInto (session, step (1, column), text, "sequencer-step-" + juce::String (column));
    }
    session.screenshot ("sequencer-steps-typed");

    session.click (sequencerRewind.x, sequencerRewind.y);

    // Back to the DASHBOARD page.
    session.click (toDashboard.x, toDashboard.y);
    EXPECT_TRUE (StandaloneSession::waitFor (
        [&] { return brightestRed (session.screenshot ("sequencer-back-on-dashboard"), effectsCaption) > 220; }))
        << "the DASHBOARD page did not come back";

    auto tree = savedTree (session.closeAndReadState());
    ASSERT_TRUE (tree.isValid()) << "the app saved no state on close";
    EXPECT_EQ ((int) tree.getProperty ("uiPageNum", -1), 0);
    EXPECT_TRUE ((bool) tree.getChildWithName ("SequencerState").getProperty ("rowEnabled1", false));
    EXPECT_EQ (savedPad (tree, 8), 5);
    EXPECT_EQ (savedPad (tree, 9), 8);
    EXPECT_EQ (savedPad (tree, 10), 3); // untouched
    EXPECT_EQ ((int) tree.getProperty ("variationPlaybackIndex", 0), 0);
}
