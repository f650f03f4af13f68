// What the window tells a user who looks for help: tooltips on its icon buttons, a menu that leaves
// no picture of itself behind, and a Save dialog that proposes a file name.
#include "support/StandaloneSession.h"

#include <gtest/gtest.h>

namespace
{
/** Pixels that differ between two shots of the editor in an area. */
int changedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! StandaloneSession::near (a.getPixelAt (x, y), b.getPixelAt (x, y), 20))
                ++changed;
    return changed;
}
} // namespace

// Resting the pointer on an icon button shows a tip box beside it, whose text changes a few hundred
// pixels (the 13 x 13 buttons' own hover look changes fewer).
TEST (RealWindowHints, IconButtonsShowATooltip)
{
    const struct
    {
        const char* button;
        juce::Point<int> where;
    } buttons[] {
        { "main sample's drop arrow", { 131, 176 } },
        { "variation 1's menu", { 363, 132 } },
        { "rewind", { 733, 100 } },
        { "effects power", { 58, 308 } },
        { "racks' reset", { 737, 307 } },
    };

    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";
    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.button);
        session.moveTo (10, 480); // off any control, for the tip to go
        juce::Thread::sleep (400);
        const auto before = session.screenshot ("hint-before");
        session.moveTo (b.where.x, b.where.y);
        const auto around =
            juce::Rectangle<int> (b.where.x - 200, b.where.y - 60, 400, 120)
                .getIntersection ({ 0, 0, StandaloneSession::editorWidth, StandaloneSession::editorHeight });
        juce::Image shot;
        EXPECT_TRUE (StandaloneSession::waitFor (
            [&]
            {
                shot = session.screenshot (juce::String ("hint-") + b.button);
                return changedPixels (before, shot, around) > 250;
            },
            4000))
            << "no tooltip appeared";
    }
}

// The Options menu opens over the editor and goes completely when dismissed; Save proposes a
// project file in the documents folder, which Return saves.
TEST (RealWindowHints, TheOptionsMenuGoesAndSaveProposesAProjectFile)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";
    const auto documents = session.home().getChildFile ("Documents");
    ASSERT_TRUE (documents.createDirectory());

    // The menu covers the editor's top-left corner.
    const juce::Rectangle<int> underTheMenu { 10, 10, 180, 150 };
    const auto before = session.screenshot ("options-before");
    session.clickOptionsButton();
    juce::Image shot;
    ASSERT_TRUE (StandaloneSession::waitFor (
        [&]
        {
            shot = session.screenshot ("options-open");
            return changedPixels (before, shot, underTheMenu) > 5000;
        }))
        << "the menu did not open over the editor";
    session.key ("Escape");
    EXPECT_TRUE (StandaloneSession::waitFor (
        [&]
        {
            shot = session.screenshot ("options-closed");
            return changedPixels (before, shot, underTheMenu) < 50;
        },
        2000))
        << "the menu's picture stayed on the editor";

    // Audio/MIDI settings, then Save (Undo and Redo are greyed out).
    session.clickOptionsButton();
    juce::Thread::sleep (300);
    session.key ("Down");
    session.key ("Down");
    session.key ("Return");
    juce::Thread::sleep (500);
    session.screenshotScreen ("options-save-dialog");
    session.key ("Return");

    const auto proposed = documents.getChildFile ("Marvoli project.state");
    EXPECT_TRUE (StandaloneSession::waitFor ([&] { return proposed.existsAsFile(); }, 5000))
        << "Return in the Save dialog did not save " << proposed.getFullPathName();
}
