// The audio thread and the message thread share parameters, the load figure and the scope ring.
// These run both at once; under ThreadSanitizer they also prove there is no data race.
#include "EditorTestSupport.h"
#include "plugin/MidiInbox.h"
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{
// Processes stereo blocks on its own thread until stopped; remembers anything not finite.
class AudioThread
{
public:
    // Prepared at 48 kHz with 128-sample blocks before the thread starts, so processBlock never
    // runs unprepared; run() uses the same block size.
    explicit AudioThread (PT2399EffectDSMProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 128);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    // Can be called more than once: the destructor calls it again, and join only happens while the
    // thread is joinable.
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return processed.load(); }
    bool allFinite() const { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        float phase = 0.0f;

        while (running)
        {
            // A stereo sine at amplitude 0.5, phase step 0.05 rad per sample, with the right
            // channel 1 rad ahead. phase carries across blocks, so the signal stays continuous.
            for (int i = 0; i < 128; ++i, phase += 0.05f)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * std::sin (phase + (float) c));

            processor.processBlock (buffer, midi);

            // The output is checked after processing; finite stays false once any sample of any
            // block has been NaN or infinite.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++processed;
        }
    }

    PT2399EffectDSMProcessor& processor;
    std::atomic<bool> running { true }, finite { true };
    std::atomic<int> processed { 0 };
    std::thread thread;
};

// Waits until count more blocks have finished than had finished at the call, so each
// message-thread round overlaps real audio work. There is no timeout.
void waitForBlocks (const AudioThread& audio, int count)
{
    for (const int start = audio.blocks(); audio.blocks() < start + count;)
        std::this_thread::yield();
}
} // namespace

TEST (Concurrent, ParameterStatePresetsAndLoadingWhileAudioRuns)
{
    // other only supplies a saved state made from preset 1, to be loaded while audio runs.
    PT2399EffectDSMProcessor processor, other;
    juce::MemoryBlock otherState;
    pt2399vst::applyPreset (other, other.parameters, 1);
    other.getStateInformation (otherState);

    AudioThread audio (processor);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    // Sixty rounds, each setting every parameter to a random normalised value and saving the
    // state. Rounds 3, 13, 23 … apply preset round % 3 (0, 1, 2, 0, 1, 2), and rounds 7, 17, …
    // load other's state.
    for (int round = 0; round < 60; ++round)
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (unit (rng));

        if (round % 10 == 3)
            pt2399vst::applyPreset (processor, processor.parameters, round % 3);
        if (round % 10 == 7)
            processor.setStateInformation (otherState.getData(), (int) otherState.getSize());

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        waitForBlocks (audio, 2);
    }

    audio.stop();
    EXPECT_TRUE (audio.allFinite());
}

TEST (Concurrent, ScopeAndLoadAreReadWhileAudioRuns)
{
    PT2399EffectDSMProcessor processor;
    AudioThread audio (processor);
    int points = 0;

    // Reads the scope ring and the CPU figure as the editor would until 400 blocks have run; every
    // point must stay within ±2.5.
    while (audio.blocks() < 400)
    {
        float point;
        while (processor.popScopePoint (point))
        {
            EXPECT_LE (std::abs (point), 2.5f);
            ++points;
        }
        EXPECT_TRUE (std::isfinite (processor.getCpuLoadPercent()));
        std::this_thread::yield();
    }

    audio.stop();
    EXPECT_GT (points, 0);
    EXPECT_TRUE (audio.allFinite());
}

TEST (Concurrent, EditorTimerDrainsTheScopeWhileAudioRuns)
{
    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor (processor);
    const PT2399EffectEditorTestAccess access (editor);
    AudioThread audio (processor);

    // The editor's 1 ms timer, driven by hand so it runs as often as the test can make it.
    while (audio.blocks() < 400)
    {
        access.tick();
        // Every row of the dot history must stay within 0..4, whatever the timer read while a
        // block was half done.
        for (auto row : access.titleDotHistory())
            ASSERT_TRUE (row >= 0 && row <= 4);
        std::this_thread::yield();
    }

    audio.stop();
    EXPECT_TRUE (audio.allFinite());
    EXPECT_TRUE (access.cpuLabel().getText().startsWith ("CPU: "));
}

TEST (Concurrent, MidiIsDrainedWhileTheAudioThreadTakesIt)
{
    // A controller streaming faster than the message thread reads: every message arrives once,
    // in the order played, or is counted as dropped; none is torn.
    pt2399vst::midi::Inbox inbox;
    // 2000 blocks of 8 messages each: 16000 in all.
    constexpr int blocks = 2000, perBlock = 8;
    std::atomic<bool> done { false };

    std::thread audio ([&] {
        std::array<pt2399vst::DeviceMidiEvent, perBlock> events {};
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < perBlock; ++i)
                events[(size_t) i] = { (uint32_t) (i * 8), 3, { 0xb0, (uint8_t) i, (uint8_t) (b % 128) } };
            inbox.take ({}, { events.data(), perBlock }, 64, 48000.0);
        }
        done = true;
    });

    int received = 0;
    double lastTime = -1.0;
    bool inOrder = true, whole = true;
    const auto read = [&] (const pt2399vst::midi::Message& m) {
        ++received;
        // Times must rise strictly across every message drained, so order is checked across
        // blocks, not just within one.
        inOrder = inOrder && m.timeMs > lastTime;
        lastTime = m.timeMs;
        whole = whole && m.kind == pt2399vst::midi::Message::Kind::controller && m.number < perBlock;
    };
    while (! done.load())
        inbox.drain (read);
    audio.join();
    inbox.drain (read);

    EXPECT_TRUE (inOrder);
    EXPECT_TRUE (whole);
    // Nothing goes missing unseen: each message is either received or counted by dropped().
    EXPECT_EQ (received + inbox.dropped(), blocks * perBlock);
}
