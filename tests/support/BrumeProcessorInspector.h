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

    /** Stretches the calibration thread's step between its wait and its drain. */
    static void setDrainDelay (int microseconds) { BrumeProcessor::drainDelayMicroseconds.store (microseconds); }

private:
    BrumeProcessor& engine;
};
