#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** One band's waveshaper: twenty saturation characters, a drive with three response curves,
    wet/dry mix and an on/off switch. Drive, mix and on/off ramp linearly so edits never click. */
class QORBSaturation
{
public:
    QORBSaturation();

    void reset (float newSampleRate);
    float process (float x);
    float classicSaturations (float x, int type);

    void setDriveAmount (float k);
    void setCurve (int c);
    void setMix (float m);
    void setBandOn (bool on);
    void setMode (int m);

    /** Jumps drive, mix and on/off to their targets without a ramp. */
    void skipRamps();

    /** The envelope limiter's gain ratio for z = level - sqrt(envelope): tanh(z) / tanh(1) over z,
        with a small floor, taken at |z|. */
    static double limiterRatio (float z);

    struct DcBlocker
    {
        float previousInput = 0.0f, previousOutput = 0.0f, coefficient = 0.0f;
    };

    juce::Array<float> modeGains;
    float limiterRate = 125.0f;
    float driveAmount = 0.0f;
    int curve = 0;
    float limiterFeedback = 0.0f; // -a
    float limiterInput = 0.0f;    // 1 - a
    float limiterEnvelope = 0.0f;
    DcBlocker dcBlockerA, dcBlockerB, dcBlockerWet;
    int mode = 0;
    float currentDrive = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> drive { 2.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bandOn { 1.0f };
    float sampleRate = 44100.0f;

private:
    void updateLimiterCoefficients();
    float driveTarget() const;
    float asymmetricPair (float x, float d, float g);
    float envelopeLimiter (float x, float d, float g);
    float quantiser (float x, float d);
    static float blockDc (DcBlocker& dc, float in);
    static float tube (float x);
    static float transistor (float x);
};
