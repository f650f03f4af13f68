#pragma once

#include "FastRubberBandPitchShifter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

/** The meeting point between one pitch effect (audio thread) and the builder thread.

    The audio thread posts a request (rate, ratio, serial number) and wakes the builder; the builder
    builds the shifter and leaves it in `delivered`, a single slot that always holds the newest
    build. The audio thread takes it at a block boundary, keeps it only when its serial is the
    latest request, and hands whatever it gives up back through `retired`, which the builder frees.
    Every exchange is a lock-free atomic pointer swap. */
struct ShifterMailbox
{
    struct Delivery
    {
        std::unique_ptr<FastRubberBandPitchShifter> shifter; // null when the build failed
        uint32_t serial = 0;
    };

    ShifterMailbox() = default;
    ~ShifterMailbox()
    {
        delete delivered.exchange (nullptr);
        delete retired.exchange (nullptr);
    }

    std::atomic<uint32_t> requestSerial { 0 };
    std::atomic<float> requestedRatio { 1.0f };
    std::atomic<int> requestedRate { 0 };
    std::atomic<bool> requestPending { false };

    std::atomic<Delivery*> delivered { nullptr };
    std::atomic<Delivery*> retired { nullptr };

    ShifterMailbox (const ShifterMailbox&) = delete;
    ShifterMailbox& operator= (const ShifterMailbox&) = delete;
};

/** One background thread, shared by every pitch effect in the process, that builds pitch shifters
    and frees retired ones so that neither happens on the audio thread. */
class PitchShifterBuilder
{
public:
    /** The shared builder; its thread runs while anyone holds it. */
    static std::shared_ptr<PitchShifterBuilder> getShared();

    ~PitchShifterBuilder();

    void attach (ShifterMailbox& mailbox);

    /** After this returns the builder no longer touches the mailbox. */
    void detach (ShifterMailbox& mailbox);

    /** Asks the thread to look at every mailbox: for a new request, or (newRequest false) only to
        free a retired shifter. Safe on the audio thread: no lock, no allocation. Requests that keep
        coming are gathered: the thread builds once they pause for `settleTime`, or after
        `maximumSettleTime` at the latest. */
    void wake (bool newRequest = true) noexcept;

    /** Builds a shifter for a sample rate of 8000..192000 Hz; null for other rates or when the
        library fails. Never throws. */
    static std::unique_ptr<FastRubberBandPitchShifter> build (int sampleRate, float ratio) noexcept;

    static constexpr int lowestSampleRate = 8000;
    static constexpr int highestSampleRate = 192000;

private:
    PitchShifterBuilder();
    void run();
    void service (ShifterMailbox& mailbox);

    std::mutex clientsLock;
    std::vector<ShifterMailbox*> clients;
    std::counting_semaphore<> wakeUp { 0 };
    std::atomic<bool> wakePending { false };
    std::atomic<bool> stopping { false };
    std::atomic<uint32_t> requestCount { 0 };
    static constexpr std::chrono::milliseconds settleTime { 10 }, maximumSettleTime { 100 };
    std::thread thread;
};
