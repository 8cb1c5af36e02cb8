#pragma once

#include <juce_events/juce_events.h>

/**
    The text of the status line. A non-empty text blinks: it shows for
    250 ms and hides for 250 ms in turn until it is replaced by an empty one.
    Listeners hear "FlashingMessage" on every change and every blink.

    Message thread only.
*/
class FlashingMessage : public juce::ActionBroadcaster, private juce::Timer
{
public:
    static constexpr int kBlinkIntervalMs = 250;
    static constexpr const char* kActionMessage = "FlashingMessage";

    FlashingMessage() = default;
    ~FlashingMessage() override;

    void setMessage (const juce::String& text);
    /** The text while it is in its visible phase, else empty. */
    juce::String getMessage() const;

    /** The stored text, whatever the phase. */
    const juce::String& getStoredMessage() const noexcept { return message; }
    bool isBlinking() const { return isTimerRunning(); }

private:
    void timerCallback() override;

    juce::String message;
    bool visiblePhase = false;

    JUCE_DECLARE_NON_COPYABLE (FlashingMessage)
};
