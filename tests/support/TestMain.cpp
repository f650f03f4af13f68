#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
// The JUCE runtime (message manager, fonts, leak detectors) lives for the whole test run.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

int main (int argc, char** argv)
{
    // Windows that tests open (menus, the editor on the desktop) are made as in the Standalone
    // app: X errors are logged rather than fatal. A bare X server without a window manager lacks
    // atoms the framework's windows refer to, and outside an application the first such error
    // would end the process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
