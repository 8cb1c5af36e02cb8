/*
 * Ages each track's waiting notes and controllers, sends the due ones to the MIDI output and
 * enters them in a per-track report. Both waiting rings hold three-byte entries of number, value
 * and countdown, where a note with velocity 0 goes out as a note off. The report fills up until
 * CloseMidiSendBuf resets it, so that call must come after the sends and after whatever reads the
 * report. Slide state, last controller values and the pending undo request are kept here too.
 */
#include "engine/MidiOutputLayer.h"

#include "engine/Harmonizer.h"
#include "engine/NotePipeline.h"
#include "engine/StepTrigger.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <cstring>

uint8_t gMidiSendBuf[TRACK_NUM][MIDI_SEND_BUF_SIZE];
uint8_t gIndexOfMidiSendNote[TRACK_NUM];
uint8_t gIndexOfMidiSendCc[TRACK_NUM];
uint8_t gDelayWaitNote[TRACK_NUM][DELAY_WAIT_NOTE_NUM][3];
uint8_t gIndexOfDelayWaitNoteRead[TRACK_NUM];
uint8_t gIndexOfDelayWaitNoteWrite[TRACK_NUM];
uint8_t gDelayWaitCc[TRACK_NUM][DELAY_WAIT_CC_NUM][3];
uint8_t gIndexOfDelayWaitCcRead[TRACK_NUM];
uint8_t gIndexOfDelayWaitCcWrite[TRACK_NUM];
uint8_t gLastCcValue[TRACK_NUM][MIDI_CC_LANE_NUM];
uint8_t gLastSentNoteNumber[TRACK_NUM];
uint16_t gMidiOutSignal;
uint16_t gMidiInSignal;
juce::MidiOutput* midiOut = nullptr;
// 0 is no slide, 1 a slide that has started, 2 a slide that has been handed its note.
uint8_t gCvSlideState[TRACK_NUM];
UndoReqInfo stUndoReqInfo;
UndoReqInfo gtUndoDispInfo;

static uint8_t stCvSlideStep[TRACK_NUM]; // step the slide started in

// Marks a free entry in the countdown byte, so a real countdown has to stay at 254 or below.
static constexpr uint8_t kFree = 255;
static constexpr uint8_t kNone = 255;
// A countdown of 20 becomes 12, then 4, and is sent on the third call; 8 or less goes out on the
// first.
static constexpr int kCountdownPerCall = 8;
static constexpr uint8_t kUndoRequestBit = 32;
static constexpr int kSendNoteEnd = MIDI_SEND_BUF_CC_FROM; // note pairs end before the controllers
static constexpr int kSendCcEnd = MIDI_SEND_BUF_BANK_MSB;  // controller pairs end before the bank

static int _channel(int32_t track)
{
    return static_cast<int>(gTrackSetting[track].outChannel) + 1;
}

static void _send(const juce::MidiMessage& message)
{
    // With no output open the message is dropped, yet callers still mark the signal and the report
    // as if it had gone.
    if (midiOut != nullptr)
        midiOut->sendMessageNow(message);
}

static void _resetSendReport(int32_t track)
{
    // The bytes ahead of the note pairs, written by InitMidiSendBuf, survive the reset.
    std::memset(&gMidiSendBuf[track][MIDI_SEND_BUF_NOTE_FROM], kNone, MIDI_SEND_BUF_SIZE - MIDI_SEND_BUF_NOTE_FROM);
    gIndexOfMidiSendNote[track] = MIDI_SEND_BUF_NOTE_FROM;
    gIndexOfMidiSendCc[track] = MIDI_SEND_BUF_CC_FROM;
}

static void _addPair(uint8_t* report, uint8_t& index, int end, uint8_t first, uint8_t second)
{
    // A pair goes in whole or not at all: with end at 10, index 8 fits and 9 does not. A pair left
    // out of the report has still been sent.
    if (index + 1 >= end)
        return;
    report[index] = first;
    report[index + 1] = second;
    index = static_cast<uint8_t>(index + 2);
}

void StartCvSlide(int32_t track, int32_t totalStepIndex)
{
    gCvSlideState[track] = 1;
    // Held in a byte but later compared with a full int, so matching relies on indices from 0 to
    // 255.
    stCvSlideStep[track] = static_cast<uint8_t>(totalStepIndex);
}

void HandCvSlideNote(int32_t track, uint8_t note)
{
    if (gCvSlideState[track] == 0)
        return;
    gCvSlideState[track] = 2;
    gLastSentNoteNumber[track] = note;
}

void EndCvSlide(int32_t track)
{
    gCvSlideState[track] = 0;
}

void EndCvSlideOfCurrentStep(int32_t track, int32_t totalStepIndex)
{
    // A slide still waiting for its note, in state 1, outlives the step change; one that has its
    // note ends here once the step differs from its starting one.
    if (gCvSlideState[track] == 2 && stCvSlideStep[track] != totalStepIndex)
        gCvSlideState[track] = 0;
}

void InitMidiSendBuf()
{
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        for (auto& entry : gDelayWaitNote[t])
        {
            entry[0] = 60;
            entry[1] = 100;
            entry[2] = kFree;
        }
        for (auto& entry : gDelayWaitCc[t])
        {
            entry[0] = 0;
            entry[1] = 0;
            entry[2] = kFree;
        }
        gIndexOfDelayWaitNoteRead[t] = 0;
        gIndexOfDelayWaitNoteWrite[t] = 0;
        gIndexOfDelayWaitCcRead[t] = 0;
        gIndexOfDelayWaitCcWrite[t] = 0;
        gMidiSendBuf[t][0] = 1;
        gMidiSendBuf[t][1] = static_cast<uint8_t>(t);
        _resetSendReport(t);
    }
}

void InitMidiNoteSendManager()
{
    gMidiOutSignal = 0;
    gMidiInSignal = 0;
    InitMidiSendBuf();
    InitNN128BitDatas();
    gAllNoteOffReq = 0;
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        for (int n = 0; n < 128; ++n)
        {
            gNoteOnStatGateEndPps[t][n] = 0.0f;
            gNoteOnStatVelocity[t][n] = 100;
            gNoteOnStatVelocityOrg[t][n] = 100;
        }
        gNoteOnStatVelocityPastRow[t] = 100;
        gNoteOnTriggerCountInOffset[t] = 0;
        gLowestNoteOnStateNN[t] = 255;
        gLastSentNoteNumber[t] = 60;
        gCvSlideState[t] = 0;
        stCvSlideStep[t] = 0;
    }
}

void InitMidiCcSendManager()
{
    std::memset(gLastCcValue, 0, sizeof(gLastCcValue));
}

void SendMidiCcMessage(int32_t track, int32_t lane, uint8_t value)
{
    if (lane < 0 || lane >= MIDI_CC_LANE_NUM)
        return;
    // No message goes out from here: the value is remembered for the lane and, during playback,
    // passed to the time-warp recorder.
    gLastCcValue[track][lane] = value;
    if (gTransportState == kTransportPlaying)
        UpdateTimeWarpOnSendCC(track, lane, value);
}

void SetReservedCcToDelayBuf(int32_t track)
{
    const uint16_t bit = _bit(track);
    if ((gReqSendBankAndProgBit & bit) == 0)
        return;
    const TrackSetting& setting = gTrackSetting[track];
    // Leaves the request bit set, so the bank and program go out on a later call once the track
    // has port 1 to 3.
    if (setting.outPort < 1 || setting.outPort > 3)
        return;
    const int channel = _channel(track);
    // Bank bytes go before the program change, because a receiver applies the bank only when the
    // program change arrives.
    if (setting.bankSelectMsb != kNone)
    {
        _send(juce::MidiMessage::controllerEvent(channel, 0, setting.bankSelectMsb));
        gMidiOutSignal |= bit;
        gMidiSendBuf[track][MIDI_SEND_BUF_BANK_MSB] = setting.bankSelectMsb;
    }
    if (setting.bankSelectLsb != kNone)
    {
        _send(juce::MidiMessage::controllerEvent(channel, 32, setting.bankSelectLsb));
        gMidiOutSignal |= bit;
        gMidiSendBuf[track][MIDI_SEND_BUF_BANK_LSB] = setting.bankSelectLsb;
    }
    if (setting.programChange != kNone)
    {
        _send(juce::MidiMessage::programChange(channel, setting.programChange));
        gMidiOutSignal |= bit;
        gMidiSendBuf[track][MIDI_SEND_BUF_PROGRAM] = setting.programChange;
    }
    gReqSendBankAndProgBit = static_cast<uint16_t>(gReqSendBankAndProgBit & ~bit);
}

void DecAndSendDelayNote(int32_t track)
{
    uint8_t& read = gIndexOfDelayWaitNoteRead[track];
    const uint8_t write = gIndexOfDelayWaitNoteWrite[track];
    if (read == write)
        return;
    const uint16_t bit = _bit(track);
    // Visits every entry rather than just the oldest, since a later one may have the shorter
    // countdown and be due first.
    for (int i = read; i != write; i = (i + 1) % DELAY_WAIT_NOTE_NUM)
    {
        uint8_t* entry = gDelayWaitNote[track][i];
        if (entry[2] == kFree)
            continue;
        const int countdown = entry[2] - kCountdownPerCall;
        if (countdown > 0)
        {
            entry[2] = static_cast<uint8_t>(countdown);
            continue;
        }
        const int channel = _channel(track);
        if (entry[1] > 0)
            _send(juce::MidiMessage::noteOn(channel, entry[0] & 127, static_cast<uint8_t>(entry[1] & 127)));
        else
            _send(juce::MidiMessage::noteOff(channel, entry[0] & 127));
        gMidiOutSignal |= bit;
        gLastSentNoteNumber[track] = entry[0];
        _addPair(gMidiSendBuf[track], gIndexOfMidiSendNote[track], kSendNoteEnd, entry[0], entry[1]);
        entry[2] = kFree;
    }
    // Only free entries at the front are given up. With slots 3 to 5 waiting and 4 sent first,
    // read stays at 3; once 3 is sent too, it moves on to 5.
    while (read != write && gDelayWaitNote[track][read][2] == kFree)
        read = static_cast<uint8_t>((read + 1) % DELAY_WAIT_NOTE_NUM);
}

void DecAndSendDelayCc(int32_t track)
{
    uint8_t& read = gIndexOfDelayWaitCcRead[track];
    const uint8_t write = gIndexOfDelayWaitCcWrite[track];
    if (read == write)
        return;
    const uint16_t bit = _bit(track);
    for (int i = read; i != write; i = (i + 1) % DELAY_WAIT_CC_NUM)
    {
        uint8_t* entry = gDelayWaitCc[track][i];
        if (entry[2] == kFree)
            continue;
        const int countdown = entry[2] - kCountdownPerCall;
        if (countdown > 0)
        {
            entry[2] = static_cast<uint8_t>(countdown);
            continue;
        }
        // A track barred from sounding loses its due controllers for good, as the entry is freed
        // either way. Notes have no such test.
        if ((gOutableTrackBitForSound & bit) != 0)
        {
            _send(juce::MidiMessage::controllerEvent(_channel(track), entry[0] & 127, entry[1] & 127));
            gMidiOutSignal |= bit;
            _addPair(gMidiSendBuf[track], gIndexOfMidiSendCc[track], kSendCcEnd, entry[0], entry[1]);
        }
        entry[2] = kFree;
    }
    while (read != write && gDelayWaitCc[track][read][2] == kFree)
        read = static_cast<uint8_t>((read + 1) % DELAY_WAIT_CC_NUM);
}

// Ends the report of this call: the next call reports afresh. A report that
// received nothing is already in its reset state.
void CloseMidiSendBuf(int32_t track)
{
    const uint8_t* report = gMidiSendBuf[track];
    // The bank and program bytes are checked on their own because writing them moves no index.
    const bool written = gIndexOfMidiSendNote[track] != MIDI_SEND_BUF_NOTE_FROM ||
                         gIndexOfMidiSendCc[track] != MIDI_SEND_BUF_CC_FROM ||
                         report[MIDI_SEND_BUF_BANK_MSB] != kNone || report[MIDI_SEND_BUF_BANK_LSB] != kNone ||
                         report[MIDI_SEND_BUF_PROGRAM] != kNone;
    if (written)
        _resetSendReport(track);
}

void UndoStorePtn_Paste(int32_t track, int32_t pattern, int32_t kind)
{
    // The added bit marks the request as pending, so kind 2 is stored as 34 and isUndoComp answers
    // 0; a second call overwrites the first.
    stUndoReqInfo.kind = static_cast<uint8_t>(kind | kUndoRequestBit);
    stUndoReqInfo.track = static_cast<uint8_t>(track);
    stUndoReqInfo.pattern = static_cast<uint8_t>(pattern);
}

int32_t isUndoComp()
{
    return (stUndoReqInfo.kind & kUndoRequestBit) == 0 ? 1 : 0;
}

int32_t isUndoDiffInhibit()
{
    return stUndoReqInfo.inhibit;
}

void InitUndo()
{
    stUndoReqInfo = UndoReqInfo{};
    gtUndoDispInfo = UndoReqInfo{};
}
