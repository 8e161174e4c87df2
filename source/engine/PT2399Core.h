#pragma once

namespace pt2399
{

// One channel of the echo chip. Placeholder interface: the model itself is being written.
class PT2399Core
{
public:
    explicit PT2399Core (int osFactor) : osFactor (osFactor) {}

    void prepare (double newSampleRate) { sampleRate = newSampleRate; }

    void setBrightness (float) {}
    void setBoost (bool) {}
    void setFeedbackHpf (float) {}
    void setRpin6 (float) {}
    void setFeedback (float) {}
    void setC3 (float) {}
    void setC6 (float) {}

    float processSample (float) { return 0.0f; }

    int getOsFactor() const noexcept { return osFactor; }

private:
    int osFactor;
    double sampleRate = 48000.0;
};

} // namespace pt2399
