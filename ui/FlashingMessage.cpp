/*
 * Holds one status text and flips its visibility on a timer, telling the listeners each time.
 */
#include "ui/FlashingMessage.h"

FlashingMessage::~FlashingMessage()
{
    stopTimer();
}

void FlashingMessage::setMessage (const juce::String& text)
{
    if (text.isNotEmpty())
        startTimer (kBlinkIntervalMs);
    else
        stopTimer();

    // The phase is not reset, so a new text may stay hidden for up to one interval.
    message = text;
    sendActionMessage (kActionMessage);
}

juce::String FlashingMessage::getMessage() const
{
    return visiblePhase ? message : juce::String();
}

void FlashingMessage::timerCallback()
{
    visiblePhase = ! visiblePhase;
    sendActionMessage (kActionMessage);
}
