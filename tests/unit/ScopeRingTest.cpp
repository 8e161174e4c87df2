/*
 * Tests the processor's scope point queue. pushScopePoint adds a value, popScopePoint takes the
 * oldest and returns false once none is left, and drain empties the queue into a vector in pop
 * order. Overfilling must drop the oldest points and keep the newest, and interleaved rounds must
 * carry every point across the wrap in order. A producer thread racing the test thread's consumer
 * must never hand out a point twice, and the read and write indices must stay within 0 to 2047.
 */
#include "plugin/PT2399EffectDSMProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
std::vector<float> drain (PT2399EffectDSMProcessor& processor)
{
    std::vector<float> points;
    float p;
    while (processor.popScopePoint (p))
        points.push_back (p);
    return points;
}
} // namespace

TEST (ScopeRing, FullRingKeepsTheNewestPointsAndDropsTheOldest)
{
    struct Row { int pushes; int expectedCount; };
    // Capacity is 2047, one below the 2048-value index range: after 5000 pushes the oldest
    // survivor is 5000 − 2047 = 2953 and the newest 4999.
    const Row rows[] = { { 1, 1 }, { 2047, 2047 }, { 2048, 2047 }, { 2049, 2047 }, { 5000, 2047 } };

    for (const auto& r : rows)
    {
        PT2399EffectDSMProcessor processor;

        for (int i = 0; i < r.pushes; ++i)
            processor.pushScopePoint ((float) i);

        const auto points = drain (processor);
        ASSERT_EQ ((int) points.size(), r.expectedCount) << r.pushes;
        EXPECT_EQ (points.front(), (float) (r.pushes - r.expectedCount)) << r.pushes;
        EXPECT_EQ (points.back(), (float) (r.pushes - 1)) << r.pushes;
        EXPECT_TRUE (drain (processor).empty());
    }
}

TEST (ScopeRing, InterleavedPushAndDrainWrapAround)
{
    PT2399EffectDSMProcessor processor;
    float next = 0.0f, expected = 0.0f;

    for (int round = 0; round < 10; ++round)
    {
        // 700 points per round stays under capacity, so none is dropped; ten rounds carry 7000
        // points and wrap the 2048 index range three times.
        for (int i = 0; i < 700; ++i)
            processor.pushScopePoint (next++);

        for (float p : drain (processor))
            EXPECT_EQ (p, expected++);
    }
    EXPECT_EQ (expected, next);
}

// A producer faster than its consumer must never make the consumer see a point twice, out of
// order, or from a slot being rewritten; the indices must stay in range throughout.
TEST (ScopeRing, ConcurrentProducerAndConsumerTakeEachPointAtMostOnce)
{
    PT2399EffectDSMProcessor processor;
    constexpr int total = 400000;
    std::atomic<bool> done { false };

    std::thread producer ([&] {
        for (int i = 1; i <= total; ++i)
            processor.pushScopePoint ((float) i);
        done = true;
    });

    float last = 0.0f, p = 0.0f;
    int taken = 0;
    bool inRange = true;

    // Popping continues after the producer finishes until the indices meet, so the newest point is
    // always reached.
    while (! done || processor.getScopeReadIndex() != processor.getScopeWriteIndex())
    {
        const int r = processor.getScopeReadIndex(), w = processor.getScopeWriteIndex();
        inRange = inRange && r >= 0 && r < 2048 && w >= 0 && w < 2048;

        if (processor.popScopePoint (p))
        {
            if (p <= last)
            {
                ADD_FAILURE() << "point " << p << " taken twice or out of order after " << last;
                break;
            }
            last = p;
            ++taken;
        }
    }
    producer.join();

    EXPECT_TRUE (inRange);
    EXPECT_EQ (last, (float) total) << "the newest point must survive";
    EXPECT_GT (taken, 0);
    EXPECT_LE (taken, total);
}
