/*
 * Provides a sound device type that lists one output device, which plays nothing but asks for
 * audio at the pace a sound card would. Opening the device records the sample rate, the block size
 * and at most two output channels. Starting it calls audioDeviceAboutToStart, then a clock thread
 * hands the callback a cleared buffer every block's length of time and drops what is written into
 * it. Stopping joins that thread before audioDeviceStopped is called, and close and the destructor
 * both stop first.
 */
#include "SilentAudioDevice.h"

#include <atomic>
#include <thread>

namespace marvoli::standalone
{
namespace
{
class SilentAudioDevice final : public juce::AudioIODevice
{
public:
    SilentAudioDevice()
        : juce::AudioIODevice (SilentAudioDeviceType::deviceName, SilentAudioDeviceType::typeName)
    {
    }

    ~SilentAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 88200.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int bufferSize) override
    {
        // Reopening a running device stops it and drops its callback, so the caller has to start
        // it again.
        close();
        sampleRate = rate > 0.0 ? rate : 48000.0;
        blockSize = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
        activeOutputs = outputs;
        // Clears every bit from 2 upward so only channels 0 and 1 stay: outputs 0b111 become 0b11.
        // The jmax keeps the count at 0 when one or no bit is set.
        activeOutputs.setRange (2, juce::jmax (0, activeOutputs.getHighestBit() - 1), false);
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr)
            return;
        // Stopping first means a second start never assigns over a joinable std::thread.
        stop();
        callback = newCallback;
        callback->audioDeviceAboutToStart (this);
        running = true;
        clock = std::thread ([this] { run(); });
    }

    void stop() override
    {
        if (clock.joinable())
        {
            // The loop sees this only after its current block and sleep, so join can wait about
            // one period.
            running = false;
            clock.join();
        }
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    // True from start until stop, whether or not the clock thread is running.
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    /** Asks for a block every block's length of time, as a sound card's clock would. */
    void run()
    {
        // With no active outputs the buffer still gets one channel, so the callback always has
        // somewhere to write.
        const int numChannels = juce::jmax (1, activeOutputs.countNumberOfSetBits());
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        // In milliseconds: 512 samples at 48000 Hz give about 10.67 ms.
        const double period = 1000.0 * blockSize / sampleRate;
        double due = juce::Time::getMillisecondCounterHiRes();

        while (running)
        {
            buffer.clear();
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), numChannels,
                                                        blockSize, {});
            // Advancing from the last due time, not from now, keeps sleep overshoots from adding
            // up. A lag under 250 ms is made up by calling again without sleeping.
            due += period;
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (due > now)
                std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) ((due - now) * 1000.0)));
            else if (now - due > 250.0)
                due = now; // fell far behind (a stalled machine): start the clock again rather than rush
        }
    }

    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::BigInteger activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    std::thread clock;
};
} // namespace

SilentAudioDeviceType::SilentAudioDeviceType()
    : juce::AudioIODeviceType (typeName)
{
}

juce::StringArray SilentAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? juce::StringArray() : juce::StringArray (deviceName);
}

int SilentAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput ? -1 : 0;
}

int SilentAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Only an output device carrying the silent device's name gets index 0.
    return device != nullptr && ! asInput && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* SilentAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    return outputDeviceName == deviceName ? new SilentAudioDevice() : nullptr;
}
} // namespace marvoli::standalone
