#pragma once

#include "EngineRecords.h"
#include "Harmony.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The generator: turns a settings record and a clock into timed MIDI events for eight
// lanes. The processor owns one by value and drives it once per audio block; everything
// here runs on the audio thread unless a comment says otherwise.
//
// Its operations are implemented in several files, one per concern:
//   EngineClock.cpp       block loop, clock, start/stop, session, envelopes
//   NoteMatrix.cpp        note scheduling, echoes, pending edges, all notes off
//   LanePitches.cpp       current scale, lane pitch sets and ranges
//   ChordProgression.cpp  chord length, progressions, following a Lead
//   LaneRoles.cpp         the lane step and the seven roles
//   LoopLanes.cpp         recording and replaying loop lanes
//   Controllers.cpp       controller curves, pitch bend, controller-7 fades
class GeneratorEngine
{
public:
    GeneratorEngine();

    GeneratorEngine (const GeneratorEngine&) = delete;
    GeneratorEngine& operator= (const GeneratorEngine&) = delete;

    // Block loop and clock
    void renderBlock (int32_t numSamples, bool hostPlaying, double hostPpq, double hostBpm,
                      std::vector<EngineEvent>& out);
    // The tempo a block plays at: the host's while the engine follows the host's clock, else
    // the tempo setting, either kept within the tempo range.
    static double tempoFor (const EngineSettings& settings, bool hostPlaying, double hostBpm) noexcept;
    // The tempo at which the beat position moves from block to block, and so the notes: the
    // host's while the engine follows the host's position (also below the lowest tempo, where
    // each block is played at the lowest but the next starts where the host is), else
    // tempoFor's. The MIDI clock runs at it.
    static double beatTempo (const EngineSettings& settings, bool hostPlaying, double hostBpm) noexcept;
    void startPlayback (double startBeat);
    void stopPlayback (int32_t sampleOffset);
    void restartSession(); // message thread, on preset load
    // A new sample rate from prepareToPlay. The music carries on from the beat and session
    // time it had reached: the sample counts are restated in the new rate's samples.
    void setSampleRate (double newSampleRate);
    // Off the audio thread (construction, prepareToPlay): gives the event and pending lists
    // room for blocks of up to that many samples at the current sample rate. Room only grows.
    void reserveForBlocks (int32_t maxBlockSamples);
    float breathEnvelope (double seconds) const;
    float fadeGain (double seconds) const;

    // Notes
    void scheduleNote (int32_t lane, double beat, int32_t note, int32_t velocity, double duration);
    void pushEvent (int32_t sampleOffset, uint8_t status, uint8_t data1, uint8_t data2, int8_t lane);
    void flushPending (double endBeat);
    void allNotesOff (int32_t sampleOffset);

    // Pitches
    const Scale& currentScale() const;
    int32_t scaleFifth (int32_t note) const;
    std::vector<int32_t> lanePitchSet (const LaneSettings& lane) const;
    void lanePitchSet (const LaneSettings& lane, std::vector<int32_t>& pitchClasses) const;
    int32_t laneLowNote (const LaneSettings& lane) const;
    int32_t laneHighNote (const LaneSettings& lane) const;

    // Chords
    double chordLengthBeats() const;
    void nextChord (double beat);
    void adoptLeadChord (const LinkState& lead, double beat);

    // Lanes
    void laneStep (int32_t lane, double beat);
    int32_t noteVelocity (const LaneSettings& lane, LaneState& state, float accent);
    void emitLaneNote (int32_t lane, double beat, int32_t note, int32_t velocity, double duration);
    double secondsAtBeat (double beat) const;

    // Controllers
    void renderControllers (int64_t blockStartSample, int32_t numSamples);

    //==============================================================================
    // Members, in record order. Public because the processor, the editor and the tests
    // reach them directly as documented on each record.
    EngineSettings settings;
    EngineDisplay display;
    std::vector<CaptureNote> captureRing;
    int32_t captureWriteCount = 0;
    double currentTempo = 60.0;
    bool linkFollowing = false;
    LinkState leadState;
    double sampleRate = 48000.0;
    double lastBlockEndBeat = 0.0;
    double blockStartBeat = 0.0;
    double blockLengthBeats = 1.0;
    double blockTempo = 60.0;
    int32_t blockSamples = 1;
    bool playing = false;
    bool sessionFinished = false;
    double elapsedSeconds = 0.0;
    int64_t totalSamples = 0;
    int64_t samplesAtTempoChange = 0;
    double beatAtTempoChange = 0.0;
    double lastTempo = -1.0;
    double stepBeat = 0.0;
    LaneState laneStates[numLanes];
    uint32_t chordRng = unseededRngState;
    Chord chord;
    int32_t progressionState = 0;
    double chordStartBeat = 0.0;
    double nextChordBeat = 0.0;
    double currentChordLengthBeats = 16.0; // the record's chordLengthBeats; renamed beside the function of that name
    std::vector<PendingNote> pending;
    std::vector<EngineEvent> events;
    int32_t noteOnSerial[16][128]{};
    int8_t noteLane[16][128]{};
    int32_t nextSerial = 1;
    int32_t chordSerial = 0;
    int32_t lastLeadChordSerial = 0;
    // Seconds of this instance's own play that allow Lead chords to be taken: each one taken
    // spends capacity::followChangeSeconds, and the balance holds at most
    // capacity::followChangesAtOnce of them (see there).
    double followChangeCredit = capacity::followChangeSeconds * capacity::followChangesAtOnce;

    // The audio-thread lists stay within the room reserved for them: a full list drops what
    // does not fit instead of allocating. Cleared only to compare a run with one whose lists
    // may grow without limit.
    bool listsKeepToReserve = true;

private:
    // Block loop helpers (EngineClock.cpp).
    // Set by restartSession on the message thread, taken by the next renderBlock.
    std::atomic<bool> restartRequested{false};
    std::vector<EngineEvent> sortScratch;
    void applyRestartRequest();
    void relocateToHostPosition (double hostPpq);
    void switchLanes (double start);
    void runScheduler (double end);
    void updateDisplay (double end);

    // Note matrix helpers (NoteMatrix.cpp).
    int32_t takeSerial();
    template <typename T> bool hasRoom (const std::vector<T>& list, size_t more) const
    {
        return ! listsKeepToReserve || list.size() + more <= list.capacity();
    }
    void sortPending();
    // The edges queued since the last flush, sorted on their own before they are merged into
    // the rest, which is already in order.
    std::vector<PendingNote> newEdges;
    // How many edges the last flush left, all in order, and the last of them.
    size_t pendingInOrder = 0;
    PendingNote lastEdgeInOrder;

    // Lane-role and loop helpers (LaneRoles.cpp, LoopLanes.cpp) go below.

    // LaneRoles.cpp: what every role generator sees of the step it runs in.
    struct RoleStep
    {
        int32_t lane;
        double beat;
        float density;
        float length;
        const std::vector<int32_t>& pitchSet;
        int32_t low;
        int32_t high;
    };

    // Lists a step fills instead of building new ones, reserved at construction: the lane's
    // pitch set, Pulse's root and fifth, and the Pad's next voicing with its working lists.
    std::vector<int32_t> stepPitchSet;
    std::vector<int32_t> pulsePitchClasses;
    std::vector<int32_t> nextVoicing;
    VoicingScratch voicingScratch;

    bool probabilityPasses (int32_t lane);
    double droneStep (const RoleStep& step);
    double padStep (const RoleStep& step);
    double melodyStep (const RoleStep& step);
    double pulseOrArpStep (const RoleStep& step, bool pulse);
    double cloudStep (const RoleStep& step);
    double bassStep (const RoleStep& step);
    int32_t walkScaleTones (int32_t from, int32_t count) const;

    // LoopLanes.cpp
    bool runLoopHead (int32_t lane, double beat);
    void endRecordingPass (int32_t lane, double beat, double loopLen);
    void replayLoopEntry (int32_t lane, double beat, double loopLen);
    void sortLoopNotes (std::vector<LoopNote>& notes);

    // The loop switch as the lane's previous step saw it, so that a loop switched on
    // while the lane plays is anchored at the step that first sees it.
    bool loopSeenOn[numLanes]{};
    // The latest beat a step of the lane's current pass has run at, from the step that
    // began the pass; no replayed note of the pass sounds before it.
    double loopReachedBeat[numLanes]{};
    std::vector<LoopNote> loopSortScratch;
};
