// The engine's tick: one call stands for 2 ms of the device's playback. The
// master clock, the recorder and the direction tables run on every call;
// the per-track work covers four tracks per call, in turn.

#include "engine/InterruptProc.h"

#include "engine/Arpeggiator.h"
#include "engine/Harmonizer.h"
#include "engine/MidiInputRing.h"
#include "engine/MidiOutputLayer.h"
#include "engine/NotePipeline.h"
#include "engine/PatternData.h"
#include "engine/ProjectRam.h"
#include "engine/Recording.h"
#include "engine/Roll.h"
#include "engine/RunningDirection.h"
#include "engine/Scale.h"
#include "engine/SpeedControl.h"
#include "engine/StepTrigger.h"
#include "engine/Swing.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

// Each descriptor holds one request: code says what is wanted and arg carries its value. The idle
// code means nothing is waiting, so a request written before the last one was taken replaces it.
UIKeyDescriptor gDescFromUIKey_Transport;
UIKeyDescriptor gDescFromUIKey_FixEnd;
UIKeyDescriptor gDescFromUIKey_GrooveBend;
UIKeyDescriptor gDescFromUIKey_SpeedCtrl;
UIKeyDescriptor gDescFromUIKey_Swing;
UIKeyDescriptor gDescFromUIKey_TriDot;
UIKeyDescriptor gDescFromUIKey_Roll;
UIKeyDescriptor gDescFromUIKey_RelatedToPtn;
UIKeyDescriptor gDescFromUIKey_Rec;
UIKeyDescriptor gDescFromUIKey_PushPot;
UIKeyDescriptor gDescFromUIKey_TimeWarp;
UIKeyDescriptor gDescFromUIKey_Arp;
UIKeyDescriptor gDescFromUIKey_RunDireType;
UIKeyDescriptor gDescFromUIKey_RunDireRev;
UIKeyDescriptor gDescFromUIKey_RunDireAlt;
UIKeyDescriptor gDescFromUIKey_Scale;
UIKeyDescriptor gDescFromUIKey_Randomizer;
UIKeyDescriptor gDescFromUIKey_Page;
UIKeyDescriptor gDescFromUIKey_Harmonizer;
UIKeyDescriptor gDescFromUIKey_HarmonizerEdit;
UIKeyDescriptor gDescFromUIKey_EncSync;
UIKeyDescriptor gDescFromUIKey_EncAsync;
UIKeyDescriptor gDescFromUIKey_Interpolation;
UIKeyDescriptor gDescFromUIKey_UnSoloMuteAllTrack;
UIKeyDescriptor gDescFromUIKey_PadSync[16];
UIKeyDescriptor gDescFromUIKey_PadAsync[16];
UIKeyDescriptor gDescFromUIKey_PadPlusAsync[16];

// A set bit makes RunInterruptProc skip that track's work entirely, so its crossing bits and
// requests stay as they are until the bit is cleared.
uint16_t gIdleTrackBit = 0;

static uint8_t* stpFeelingSettings = nullptr;
static uint8_t stHndTRK = 0; // the track being handled

// One tempo step of the master clock: tenths of BPM to steps per 2 ms call
// (0.000133333335 is the float nearest 1/7500).
static float _tempoDelta()
{
    // The nudge is in tenths of BPM too. At 1200, which is 120 BPM, the result is 120 / 7500 =
    // 0.016 steps per call, or 62.5 calls and 125 ms for a step.
    return static_cast<float>(gBpmAsX10 + gBpmNudge) / 10.0f * 0.000133333335f;
}

static void _setIdle(UIKeyDescriptor& descriptor, int32_t code, int32_t arg = 0)
{
    descriptor.code = code;
    descriptor.arg = arg;
}

void InitUIKeyDescriptors()
{
    _setIdle(gDescFromUIKey_Transport, kIdleTransport);
    _setIdle(gDescFromUIKey_FixEnd, kIdleFixEnd);
    _setIdle(gDescFromUIKey_GrooveBend, kIdleGrooveBend);
    _setIdle(gDescFromUIKey_SpeedCtrl, kIdleSpeedCtrl);
    _setIdle(gDescFromUIKey_Swing, kIdleSwing);
    _setIdle(gDescFromUIKey_TriDot, kIdleTriDot);
    _setIdle(gDescFromUIKey_Roll, kIdleRoll);
    _setIdle(gDescFromUIKey_RelatedToPtn, kIdleRelatedToPtn);
    _setIdle(gDescFromUIKey_Rec, kIdleRec);
    // Here and for EncSync the idle argument is -1 instead of 0.
    _setIdle(gDescFromUIKey_PushPot, kIdlePushPot, -1);
    _setIdle(gDescFromUIKey_TimeWarp, kIdleTimeWarp);
    _setIdle(gDescFromUIKey_Arp, kIdleArp);
    _setIdle(gDescFromUIKey_RunDireType, kIdleRunDireType);
    _setIdle(gDescFromUIKey_RunDireRev, kIdleRunDireRev);
    _setIdle(gDescFromUIKey_RunDireAlt, kIdleRunDireAlt);
    _setIdle(gDescFromUIKey_Scale, kIdleScale);
    _setIdle(gDescFromUIKey_Randomizer, kIdleRandomizer);
    _setIdle(gDescFromUIKey_Page, kIdlePage);
    _setIdle(gDescFromUIKey_Harmonizer, kIdleHarmonizer);
    _setIdle(gDescFromUIKey_HarmonizerEdit, kIdleHarmonizerEdit);
    _setIdle(gDescFromUIKey_EncSync, kIdleEncSync, -1);
    _setIdle(gDescFromUIKey_EncAsync, kIdleEncAsync);
    _setIdle(gDescFromUIKey_Interpolation, kIdleInterpolation);
    _setIdle(gDescFromUIKey_UnSoloMuteAllTrack, kIdleUnSoloMuteAllTrack);
    for (int i = 0; i < 16; ++i)
    {
        _setIdle(gDescFromUIKey_PadSync[i], kIdlePadSync);
        _setIdle(gDescFromUIKey_PadAsync[i], kIdlePadAsync);
        _setIdle(gDescFromUIKey_PadPlusAsync[i], kIdlePadPlusAsync);
    }
}

void InitSequencerStepEdit()
{
    // Keeps only the bits of the default step named by the mask and then sets bit 0.
    gDefaultStepData = StepDataFromWord((StepDataToWord(gDefaultStepData) & STEP_WORD_KEPT_BITS) | 1u);
    gCurrentSeqPageIndex = 0;
    gLastNote = DEFAULT_MIDI_NOTE;
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        gRemainDivideCountInCurrentStep[t] = 1;
        gRemainDivideCountInCurrentStep_Slip[t] = 1;
    }
}

// Puts the track group back to tracks 0..3 before the modules are initialised. The control
// descriptors are not touched; InitUIKeyDescriptors sets those.
void InitInterruptProc(uint8_t* feelingSettings)
{
    stpFeelingSettings = feelingSettings;
    gIdleTrackBit = 0;
    gIsAllStepDataNonActiveTrackBit = 0;
    m_startTrackIndex = 0;
    m_endTrackIndex = 3;
    InitRunningDirection();
    InitSpeedCtrl();
    InitRoll();
    InitTranspose();
    InitSequencerStepEdit();
    InitSequencerRec();
    InitMidiNoteSendManager();
    InitMidiCcSendManager();
    InitMidiReceiveManager();
}

// Requests of the device's controls, taken once per call in this order.
static void _takeControlRequests()
{
    // Every request of this call goes to the track selected now. Each code is set back to idle
    // whether or not it was recognised, so an unknown code is dropped and a known one is carried
    // out once.
    const int32_t track = gCurTRK;
    switch (gDescFromUIKey_Transport.code)
    {
    case -999:
        SetTransportState(static_cast<uint32_t>(gDescFromUIKey_Transport.arg));
        break;
    case -998:
        gReqAllSoundOff = 1;
        break;
    case -997:
        SetNudge(static_cast<int8_t>(gDescFromUIKey_Transport.arg));
        break;
    case -996:
        SetJumpStepIndex(track, static_cast<uint8_t>(gDescFromUIKey_Transport.arg));
        break;
    default:
        break;
    }
    gDescFromUIKey_Transport.code = kIdleTransport;

    if (gDescFromUIKey_FixEnd.code == -5299)
        SetFixEndState(track, gDescFromUIKey_FixEnd.arg);
    gDescFromUIKey_FixEnd.code = kIdleFixEnd;

    if (gDescFromUIKey_GrooveBend.code == -2499)
        SetGrooveBendValue(track, static_cast<uint8_t>(gDescFromUIKey_GrooveBend.arg));
    gDescFromUIKey_GrooveBend.code = kIdleGrooveBend;

    // Two codes share this descriptor: one sets the state immediately, the other goes through
    // SetSpeedCtrlState.
    if (gDescFromUIKey_SpeedCtrl.code == -2598)
        SetSpeedCtrlStateImmediately(track, gDescFromUIKey_SpeedCtrl.arg);
    else if (gDescFromUIKey_SpeedCtrl.code == -2599)
        SetSpeedCtrlState(track, gDescFromUIKey_SpeedCtrl.arg);
    gDescFromUIKey_SpeedCtrl.code = kIdleSpeedCtrl;

    if (gDescFromUIKey_Swing.code == -2099)
        AddSwingValue(track, static_cast<int8_t>(gDescFromUIKey_Swing.arg));
    gDescFromUIKey_Swing.code = kIdleSwing;

    switch (gDescFromUIKey_TriDot.code)
    {
    case -2799:
        SetRollTriDot(track, 1);
        break;
    case -2798:
        SetRollTriDot(track, 2);
        break;
    case -2797:
        SetRollTriDot(track, 0);
        break;
    default:
        break;
    }
    gDescFromUIKey_TriDot.code = kIdleTriDot;

    if (gDescFromUIKey_Roll.code == -2699)
    {
        // The argument is one above the roll index, which leaves 0 free to mean stop: 3 starts
        // roll 2.
        const uint8_t n = static_cast<uint8_t>(gDescFromUIKey_Roll.arg);
        if (n > 0)
            StartRoll(track, n - 1);
        else
            StopRoll(track);
    }
    gDescFromUIKey_Roll.code = kIdleRoll;
}

// Pattern requests of the device, carried out in a call in which the
// master clock's step and offset stood still.
static void _carryOutPatternRequests(uint8_t step, uint8_t offset)
{
    UIKeyDescriptor& request = gDescFromUIKey_RelatedToPtn;
    // Offset 5 is the last sixth of a step, just before the next one begins. With quantize 1 a
    // single-track request is taken in any step, with 0 only in step 15, the end of the bar; with
    // other values it keeps waiting. A request for all patterns ignores the quantize setting.
    if (offset == 5)
    {
        if (request.code == kReqChangeTrackPattern &&
            (gPatternChangeQuantize == 1 || (step == 15 && gPatternChangeQuantize == 0)))
        {
            MakeMidiAllNoteOffDatasForTrg(gCurTRK);
            request.code = kIdleRelatedToPtn;
        }
        else if (request.code == kReqChangeAllPatterns)
        {
            // The notes are ended before the patterns change, while the old patterns are still
            // active. All sixteen tracks then have a transport reset reserved.
            MakeMidiAllNoteOffDatasForAllTrackTrg();
            ChangeAllPatterns();
            gSlipTransportResetReservationBit = 0xFFFF;
            gVsblTransportResetReservationBit = 0xFFFF;
            request.code = kIdleRelatedToPtn;
        }
    }
    else if (offset == 0 && request.code == kReqPatternSetStep)
    {
        request.code = kReqApplyPatternSet;
    }
}

// The master clock of a playing call; returns whether it crossed a bar.
static bool _advancePlayingMasterClock(float deltaPpq)
{
    // The old step and sixth must be read before the clock advances, since every crossing below is
    // found by comparing them with the new ones.
    const uint8_t oldStep = gPureTransport.master.stepIndex;
    const uint8_t oldOffset = gPureTransport.master.offsetIndex;
    AdvanceMasterFormTransport(&gPureTransport, deltaPpq);
    const uint8_t step = gPureTransport.master.stepIndex;
    const uint8_t offset = gPureTransport.master.offsetIndex;
    const bool stepChanged = step != oldStep;
    const bool barCrossed = stepChanged && step == 0;

    // At 120 BPM a sixth lasts about ten calls, so a call in which neither value moved normally
    // follows each crossing and a waiting request gets its turn.
    if (!stepChanged && offset == oldOffset)
        _carryOutPatternRequests(step, offset);

    // Only a move from the last step of a beat to the first of the next restarts the count.
    // Otherwise it rises once per call and stops at 250, which is 500 ms.
    if (stepChanged && oldStep % 4 == 3 && step % 4 == 0)
        gCountSinceBeatUpdated = 0;
    else if (gCountSinceBeatUpdated < 250)
        ++gCountSinceBeatUpdated;

    // The last argument is the position inside the step in eighths: 0.5 gives 4.
    PrepareUpdateTimeWarpOnSend(gPureTransport.master.barIndex, step, offset,
                                static_cast<uint8_t>(static_cast<int32_t>(gPureTransport.posInStep * 8.0f)));
    // Before the time-warp mode change of this call: a rendering ends on the
    // first call of the bar after its last one.
    if (barCrossed)
        UpdateRecordPosition();
    return barCrossed;
}

static void _advanceStoppedClocks(float tempoDelta)
{
    // A pause keeps the position and only stops the movement; a stop puts the clock back to its
    // initial position.
    if (gTransportState == kTransportPaused)
    {
        gPureTransport.delta = 0.0f;
    }
    else
    {
        gPureTransport = cInitTransportPositionV1;
        // Stopped: a pattern request needs no boundary.
        const int32_t code = gDescFromUIKey_RelatedToPtn.code;
        if (code == kReqChangeTrackPattern || code == kReqChangeAllPatterns)
            _carryOutPatternRequests(15, 5);
    }

    // The repeat clock keeps running while the master clock stands. It follows the tempo at the
    // speed of the selected track, where speed setting 2 means no scaling, and marks a crossing
    // for that track alone.
    const int32_t track = gCurTRK;
    float delta = tempoDelta;
    if (GetActivePatternData(track)->seqData.seqSpeed != 2)
        delta = delta * GetSeqSpeedAsFloat(track);
    const uint8_t oldOffset = gRepeatTransport.master.offsetIndex;
    AdvanceMasterFormTransport(&gRepeatTransport, delta);
    if (gRepeatTransport.master.offsetIndex != oldOffset)
        gRepeatOffsetCrossingOverBit |= _bit(track);
}

static void _carryOutTimeWarpModeChange(bool playing, bool barCrossed)
{
    if (gTimeWarpModeChangeReq == 0)
        return;
    if (playing)
    {
        // Returns without clearing the request, so while playing it stays pending until a bar
        // begins.
        if (!barCrossed)
            return;
        if (gTimeWarpModeChangeReq == 1)
        {
            // Entering while playing also asks for the preview switch and ends the sounding notes,
            // which the stopped case below leaves out.
            gTimeWarpPreviewSwitchReq = 1;
            MakeMidiAllNoteOffDatasForAllTrackTrg();
            SetTimeWarpMode(1);
        }
        else if (gTimeWarpModeChangeReq == 2)
        {
            SetTimeWarpPreviewState(0);
            SetTimeWarpMode(0);
            // Leaving while playing reserves a reset of the slip and visible transports of all
            // tracks.
            gSlipTransportResetReservationBit = 0xFFFF;
            gVsblTransportResetReservationBit = 0xFFFF;
        }
    }
    else if (gTimeWarpModeChangeReq == 1)
    {
        SetTimeWarpMode(1);
    }
    else if (gTimeWarpModeChangeReq == 2)
    {
        SetTimeWarpPreviewState(0);
        SetTimeWarpMode(0);
    }
    // Reached only once the moment was right; any other request value is discarded here as well.
    gTimeWarpModeChangeReq = 0;
}

static bool _runTimeWarpPreviewClock(bool playing, bool barCrossed, float tempoDelta)
{
    // A requested preview pad starts at the next bar while playing and immediately otherwise. 255
    // is outside the pad range and marks the request as taken.
    if ((barCrossed || !playing) && gTimeWarpPreviewStartReqPadIndex < 16)
    {
        StartPreviewTimeWarp(gTimeWarpPreviewStartReqPadIndex);
        gTimeWarpPreviewStartReqPadIndex = 255;
        gTimeWarpPreviewStartReq = 0;
    }
    if (gTimeWarpPreviewState != 0)
    {
        const uint8_t oldOffset = gTimeWarpTransport.master.offsetIndex;
        // The preview clock follows the device's own tempo even when the master clock is driven by
        // a slave delta. It belongs to no single track, so a crossing is marked for all sixteen.
        AdvanceMasterFormTransport(&gTimeWarpTransport, tempoDelta);
        if (gTimeWarpTransport.master.offsetIndex != oldOffset)
            gTimeWarpOffsetCrossingOverBit = 0xFFFF;
    }
    if (gTimeWarpReadLengthChangeReq != 0)
        ApplyReadLength();
    return PreparePreviewTimeWarp() != 0;
}

// The work of one track in its turn. The order matters: the transports are calculated first,
// crossings are judged from them, reservations are applied at those crossings, and only then are
// notes ended and triggered. The crossing bits are cleared last.
static void _trackWork(int32_t t, bool playing, bool previewing)
{
    const uint16_t bit = _bit(t);
    const int32_t play = playing ? 1 : 0;
    const PatternDataV3_* pattern = GetActivePatternData(t);

    if (IsAllStepDataNonActive(&pattern->seqData) != 0)
    {
        // The bit remembers that the notes were already ended, so the note-offs are made once when
        // the pattern falls silent and not again in every turn.
        if ((gIsAllStepDataNonActiveTrackBit & bit) == 0)
        {
            gIsAllStepDataNonActiveTrackBit |= bit;
            MakeMidiAllNoteOffDatasForTrg(t);
        }
    }
    else
    {
        gIsAllStepDataNonActiveTrackBit = static_cast<uint16_t>(gIsAllStepDataNonActiveTrackBit & ~bit);
    }

    if (previewing)
        PreviewTimeWarp(t);

    // The chain of transports, from the master clock to the slip transport.
    CalcEachTrackPureTransport(t, play);
    CalcOffsetTransport(t);
    CalcSwingTransport(t);
    CalcSpeedModTransport(t);
    CalcGrooveBendTransport(t);
    JudgeSlipCrossedOver(t);

    // Kept in a variable because it is needed again after CalcRollProc. The half and double
    // reservation comes before CalcSpeedCtrlTransport, so a change at this step already counts in
    // this turn.
    const bool slipStepCrossed = (gSlipStepCrossingOverBit & bit) != 0;
    if (slipStepCrossed)
        ApplySpeedCtrlHalfDoubleReservation(t);
    CalcSpeedCtrlTransport(t, play);
    if ((gSlipOffsetCrossingOverBit & bit) != 0)
        ApplySpeedCtrlGateHoldReservation(t);

    JudgeVsblCrossedOver(t);
    const bool newVisibleStep = (gVsblStepCrossingOverBitWithoutDivide & bit) != 0;
    if (newVisibleStep)
        ApplyJumpStepIndexReservation(t);
    // The bend is applied per sixth, as its automation is stored, while jumps, transpose and
    // harmonizer wait for a new visible step.
    if ((gVsblOffsetCrossingOverBit & bit) != 0)
        ApplyGrooveBendReservation(t);
    if (newVisibleStep)
    {
        ApplyTransposeReservation(t);
        ApplyHarmonizerIndexReservation(t);
    }
    if ((gSlipOffsetCrossingOverBit & bit) != 0)
        ApplySpeedCtrlAutomation(t);

    // Copied before the bit is cleared below, because CalcRollProc still needs to know about the
    // release.
    const int32_t released = (gIsSpeedCtrlReleased & bit) != 0 ? 1 : 0;
    if (released != 0)
    {
        // With a roll at work the visible transport is left to it; without one it is matched to
        // the slip transport. The speed control's transport is set back to the bent position in
        // both cases.
        if (GetRollWorkingIndex(t) < 0)
            MatchTransportVsblToSlip(t);
        gSpeedCtrlTransport[t] = gGrooveBendTransport[t];
        gIsSpeedCtrlReleased = static_cast<uint16_t>(gIsSpeedCtrlReleased & ~bit);
    }

    CalcRollProc(t, released);
    if (slipStepCrossed)
        ApplyRollReservation(t);

    // Counted in turns of this track, one in four calls or 8 ms, so the limit of 250 stands for 2
    // seconds, unlike the beat count, which rises in every call.
    if ((gVsblStepCrossingOverBit & bit) != 0)
        gCountSinceStepUpdated[t] = 0;
    else if (gCountSinceStepUpdated[t] < 250)
        ++gCountSinceStepUpdated[t];
    if (gCountSinceTrackTriggered[t] < 250)
        ++gCountSinceTrackTriggered[t];

    // In a stop no steps come to trigger the reservations, so all of them are applied in every
    // turn. The transport resets are reserved again each time, so they are pending when playback
    // starts. A pause does not come here and keeps its reservations waiting.
    if (gTransportState == kTransportStopped)
    {
        ApplyRunningDirectionReservation(t);
        ApplyJumpStepIndexReservation(t);
        ApplyGrooveBendReservation(t);
        ApplyTransposeReservation(t);
        ApplyHarmonizerIndexReservation(t);
        ApplySpeedCtrlHalfDoubleReservation(t);
        ApplySpeedCtrlGateHoldReservation(t);
        ApplyRollReservation(t);
        gSlipTransportResetReservationBit |= bit;
        gVsblTransportResetReservationBit |= bit;
        ResetTransportWithDirection(t, 0);
    }

    CalcNextReturnTiming(t);
    if (t == gCurTRK && gIsRealRecordingNowBit != 0)
        CalcRecordingMidiNoteGateLength();
    ObserveArpApplying(t, play);

    // New tables wait while a playing track is inside an offset crossing.
    if (gDireTypeUpdData[t][3] != 0 && !(playing && (gVsblOffsetCrossingOverBit & bit) != 0))
    {
        CopyNextDirectionIndexDatas(t);
        gDireTypeUpdData[t][3] = 0;
    }

    const TransportPosition& visible = gVsblTransport[t];
    // Four pages of sixteen steps: page 2, step 5 is index 37. Limiting the page and masking the
    // step keeps the index within 0..63.
    const int32_t index = INT_LIMIT(0, 3, visible.step.pageIndex) * 16 + (visible.step.stepIndex & 15);
    // The stored sequence is played only outside the time-warp mode. A track whose steps are all
    // inactive skips both calls, as its notes were ended above.
    if (gTimeWarpMode == 0)
    {
        if (playing)
        {
            if ((gIsAllStepDataNonActiveTrackBit & bit) == 0)
            {
                GateEndProc(t, index, 1);
                TriggerProgrammedSequenceData(t, index);
            }
        }
        else
        {
            GateEndProc(t, 0, 0);
            gNoteOnTriggerCountInOffset[t] = 0;
        }
    }

    EndCvSlideOfCurrentStep(t, index);

    // Clears this track's crossings now that everything above has read them. Bits of other tracks
    // must survive, because a crossing marked for all sixteen, such as at a start, is used up over
    // four calls as each group gets its turn.
    const uint16_t keep = static_cast<uint16_t>(~bit);
    gIsSequenceStartedBit &= keep;
    gEachPurePpqCrossingOverBit &= keep;
    gRepeatOffsetCrossingOverBit &= keep;
    gSlipStepCrossingOverBit &= keep;
    gSlipOffsetCrossingOverBit &= keep;
    gVsblStepCrossingOverBit &= keep;
    gVsblStepCrossingOverBitWithoutDivide &= keep;
    gVsblOffsetCrossingOverBit &= keep;
    gTransportResetTimingBit &= keep;

    // Held back while a requested start is still waiting for the clock to move.
    if (t == gCurTRK && gReqSequenceStart == 0)
        RecMidiHoNote(play);
}

void RunInterruptProc()
{
    // Taken before the transport state is read, so a state set by a request already governs this
    // call.
    _takeControlRequests();
    const bool playing = gTransportState == kTransportPlaying;

    const float tempoDelta = _tempoDelta();
    float deltaPpq = tempoDelta;
    // An external delta is used for one call and then marked as taken with -1. Zero is a valid
    // value and holds the master clock still. The tempo's own delta is kept for the repeat and
    // preview clocks.
    if (gSlaveDeltaPpq >= 0.0f)
    {
        deltaPpq = gSlaveDeltaPpq;
        gSlaveDeltaPpq = -1.0f;
    }

    // A start waits for the first call in which the clock moves, so with a slave delta of zero it
    // stays pending. The group goes back to tracks 0..3, so all sixteen tracks see the start
    // within four calls, 8 ms.
    if (deltaPpq > 0.0f && gReqSequenceStart != 0)
    {
        m_startTrackIndex = 0;
        m_endTrackIndex = 3;
        gCountSinceBeatUpdated = 0;
        gIsSequenceStartedBit = 0xFFFF;
        gSlipTransportStartBit = 0xFFFF;
        gVsblTransportStartBit = 0xFFFF;
        gEachPurePpqCrossingOverBit = 0xFFFF;
        gArpNoteSwitchCrossingOverBit = 0xFFFF;
        StartAutomationSpeedCtrl();
        gReqSequenceStart = 0;
    }

    bool barCrossed = false;
    if (playing)
        barCrossed = _advancePlayingMasterClock(deltaPpq);
    else
        _advanceStoppedClocks(tempoDelta);

    // Comes after the master clock, whose bar crossing it needs, and before the preview clock, so
    // a mode change is settled before a preview starts or advances in the same call.
    _carryOutTimeWarpModeChange(playing, barCrossed);
    const bool previewing = _runTimeWarpPreviewClock(playing, barCrossed, tempoDelta);

    // The start is a multiple of four, so first + 3 never passes track 15.
    const int first = m_startTrackIndex & 15;
    const int last = first + 3;
    for (int t = first; t <= last; ++t)
    {
        stHndTRK = static_cast<uint8_t>(t);
        if ((gIdleTrackBit & _bit(t)) == 0)
            _trackWork(t, playing, previewing);
    }

    // The recorder takes what the previous calls reported, before this
    // call's report.
    TimeWarpTask();
    UIPadScaleTask();
    ScaleTask();
    RunningDirectionTask();

    // The send rings stay empty and bank requests are rare: their calls are
    // made only when there is something to do.
    for (int t = first; t <= last; ++t)
    {
        // A second pass over the same tracks, because the tasks above must run once between the
        // transport work and the making of notes.
        if ((gIdleTrackBit & _bit(t)) != 0)
            continue;
        if ((gReqSendBankAndProgBit & _bit(t)) != 0)
            SetReservedCcToDelayBuf(t);
        if ((gAllNoteOffReq & _bit(t)) != 0)
        {
            // The request bit is cleared and the note-offs are made before NN128BitCreationProc
            // works out this call's notes.
            gAllNoteOffReq = static_cast<uint16_t>(gAllNoteOffReq & ~_bit(t));
            MakeMidiAllNoteOffDatasForTrg(t);
        }
        NN128BitCreationProc(t, previewing ? 1 : 0);
    }

    // Runs once for the whole group, after every track has made its notes and before the delay
    // rings are read below.
    SetReservedNoteToDelayBuf();

    for (int t = first; t <= last; ++t)
    {
        if ((gIdleTrackBit & _bit(t)) != 0)
            continue;
        // Equal read and write positions mean an empty ring, so the call is skipped.
        if (gIndexOfDelayWaitCcRead[t] != gIndexOfDelayWaitCcWrite[t])
            DecAndSendDelayCc(t);
        if (gIndexOfDelayWaitNoteRead[t] != gIndexOfDelayWaitNoteWrite[t])
            DecAndSendDelayNote(t);
        // Makes this turn's notes the previous state that the track's next turn compares with, so
        // it has to come after the notes were created.
        CopyNoteOnStatNNTrgBit_now_to_pre(t);
    }

    // Cleared only when all four tracks are through, and the send buffers are closed after the
    // last note or controller of the group.
    gZeroedTransposeBit = 0;
    for (int t = first; t <= last; ++t)
        if ((gIdleTrackBit & _bit(t)) == 0)
            CloseMidiSendBuf(t);

    // The start runs 0, 4, 8, 12 and back to 0, which gives each track a turn every fourth call.
    m_startTrackIndex = static_cast<uint8_t>((m_startTrackIndex + 4) % 16);
    m_endTrackIndex = static_cast<uint8_t>(m_startTrackIndex + 3);
}
