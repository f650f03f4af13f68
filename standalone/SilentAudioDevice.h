#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace marvoli::standalone
{
/** An output that plays nothing but asks for blocks in real time, for a machine with no sound
    device (or none that opens): the instrument still runs, so notes step the sequencer, the window
    lights what plays and the state follows, exactly as with a sound card. */
class SilentAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "No sound device";
    static constexpr const char* deviceName = "Silent output";

    SilentAudioDeviceType();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;
};
} // namespace marvoli::standalone
