#include "support/SavedState.h"
#include "support/StandaloneSession.h"

#include "state/StateFormat.h"

#include <gtest/gtest.h>

namespace
{
double difference (const juce::Image& a, const juce::Image& b)
{
    double sum = 0;
    for (int y = 0; y < a.getHeight(); y += 4)
        for (int x = 0; x < a.getWidth(); x += 4)
            sum += std::abs (a.getPixelAt (x, y).getBrightness() - b.getPixelAt (x, y).getBrightness());
    return sum / ((a.getWidth() / 4) * (a.getHeight() / 4));
}
} // namespace

// The harness itself: the window opens, a real click on the page switch changes the page and a
// second one returns, and closing the app saves the page it was left on.
TEST (RealWindow, OpensSwitchesPagesAndSavesOnClose)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    auto dashboard = session.screenshot ("smoke-dashboard");
    ASSERT_EQ (dashboard.getWidth(), 800);

    session.click (643 + 62, 22 + 8);
    juce::Image sequencer;
    ASSERT_TRUE (StandaloneSession::waitFor (
        [&]
        {
            sequencer = session.screenshot ("smoke-sequencer");
            return difference (dashboard, sequencer) > 0.02;
        }))
        << "the page did not change";

    session.click (31 + 62, 22 + 8);
    ASSERT_TRUE (StandaloneSession::waitFor (
        [&] { return difference (dashboard, session.screenshot ("smoke-dashboard-again")) < 0.005; }))
        << "the DASHBOARD page did not come back";

    session.click (643 + 62, 22 + 8);
    session.waitFor ([&] { return difference (dashboard, session.screenshot ("smoke-sequencer-again")) > 0.02; });

    auto tree = savedTree (session.closeAndReadState());
    ASSERT_TRUE (tree.isValid()) << "the app saved no state on close";
    EXPECT_EQ ((int) tree.getProperty ("uiPageNum"), 1);
}
