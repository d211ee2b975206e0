#pragma once

#include <gtest/gtest.h>

#include "dsp/BrumeProcessor.h"

// The engine's friend in tests: reads its private processors and waits for its calibration.
class BrumeProcessorInspector
{
public:
    explicit BrumeProcessorInspector (BrumeProcessor& e) : engine (e) {}

    QORBProcessorSample& processor (int i) { return engine.processors.processors[i]; }
    int passes() const { return engine.completedPasses.load(); }
    void waitForCalibration() { ASSERT_TRUE (engine.waitForCalibration()); }

    /** Stretch the calibration thread's step between waking and sweeping, its step between
        announcing that it sleeps and looking for requests, a waiter's step between finding the
        gain unsettled and waiting, and a change's step between its version and its request. */
    static void setSweepDelay (int microseconds) { BrumeProcessor::sweepDelayMicroseconds.store (microseconds); }
    static void setSleepDelay (int microseconds) { BrumeProcessor::sleepDelayMicroseconds.store (microseconds); }
    static void setWaitDelay (int microseconds) { BrumeProcessor::waitDelayMicroseconds.store (microseconds); }
    static void setRequestDelay (int microseconds) { BrumeProcessor::requestDelayMicroseconds.store (microseconds); }
    bool calibratedWithin (int milliseconds) { return engine.waitForCalibration (milliseconds); }

private:
    BrumeProcessor& engine;
};
