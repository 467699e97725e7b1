#pragma once

#include "EngineCapacity.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The records that carry settings, notes and display values through the generator.
// Field order and initial values matter: the processor fills EngineSettings field by
// field from the parameter table, and a freshly constructed engine must behave exactly
// like one whose settings were never written.

// Lanes 1 to 8, held as indices 0 to 7 in every list of lanes.
inline constexpr int numLanes = 8;

inline constexpr bool isLane (int lane) noexcept { return lane >= 0 && lane < numLanes; }

// A lane's role number, the index into roleNames. LaneSettings::role stays a plain int32 (it
// is copied from a parameter), so these compare with it directly.
enum Role : int32_t
{
    droneRole = 0,
    padRole = 1,
    melodyRole = 2,
    arpRole = 3,
    cloudRole = 4,
    bassRole = 5,
    pulseRole = 6
};

// What a lane's notes follow (LaneSettings::follow): the chord tones, the whole scale, or the
// chord's root and fifth.
enum FollowMode : int32_t
{
    followChord = 0,
    followScale = 1,
    followRoot = 2
};

struct LaneSettings
{
    bool on = false;
    int32_t role = padRole;
    int32_t channel = 1;
    int32_t octave = 0;
    int32_t range = 19;
    float density = 0.5f;
    float length = 0.5f;
    float velocity = 0.6f;
    float velRand = 0.2f;
    float prob = 1.0f;
    bool loop = false;
    float loopBeats = 16.0f;
    float mutate = 0.15f;
    int32_t rate = 2;
    int32_t euSteps = 8;
    int32_t euPulses = 0;
    int32_t euRot = 0;
    int32_t arp = 2;
    int32_t echoes = 0;
    float echoTime = 0.75f;
    float echoDecay = 0.55f;
    int32_t follow = 0;
    int32_t voices = 4;
    int32_t cc = -1;
    int32_t ccShape = 0;
    float ccBeats = 16.0f;
    float ccDepth = 0.4f;
    float ccCenter = 0.5f;
    float drift = 0.0f;
};

struct EngineSettings
{
    std::array<LaneSettings, numLanes> lanes{};
    bool run = false;
    bool clockHost = true;
    bool runWhenHostStopped = true;
    float tempo = 60.0f;
    int32_t key = 2;
    int32_t scale = 2;
    float density = 0.5f;
    float motion = 0.5f;
    float space = 0.5f;
    float brightness = 0.5f;
    float tension = 0.2f;
    float chordBeats = 16.0f;
    float color = 0.5f;
    int32_t progression = 0;
    int32_t seed = 1;
    float breath = 0.0f;
    float session = 0.0f;
    float fadeIn = 20.0f;
    float fadeOut = 40.0f;
    bool gentle = false;
    bool fadeCc7 = true;
    float refPitch = 440.0f;
    int32_t bendRange = 2;
    bool tuneBend = false;
    float humanize = 8.0f;
    float level = 1.0f;
};

// Role names in role-number order. A role number used as an index is taken modulo 7 first.
inline constexpr int numRoles = 7;
inline constexpr const char* roleNames[numRoles] = {"Drone", "Pad", "Melody", "Arp", "Cloud", "Bass", "Pulse"};

inline const char* roleName (int role) noexcept { return roleNames[((role % numRoles) + numRoles) % numRoles]; }

struct EngineDisplay
{
    float lanePhase[numLanes]{};
    float laneActivity[numLanes]{};
    float breath = 0.0f;
    float elapsedSeconds = 0.0f;
    float chordProgress = 0.0f;
    bool running = false;
    bool sessionFinished = false;
    char chordName[16]{};
};

// The processor's "link" parameter: a Lead publishes its LinkState, a Follow instance adopts
// the Lead's.
enum LinkMode : int32_t
{
    linkOff = 0,
    linkLead = 1,
    linkFollow = 2
};

struct LinkState
{
    int32_t key = 0;
    int32_t scale = 0;
    int32_t chordRoot = 0;
    uint16_t pitchClassMask = 0;
    int32_t chordSerial = 0;
    double chordStartBeat = 0.0;
    double chordLengthBeats = 0.0;
    char chordName[16]{};
};

struct LoopNote
{
    double offsetBeats = 0.0;
    int32_t note = 0;
    int32_t velocity = 0;
    double durationBeats = 0.0;
};

inline constexpr uint32_t unseededRngState = 321736356u;

struct LaneState
{
    bool active = false;
    bool recordingLoop = false;
    double nextEventBeat = 0.0;
    double loopStartBeat = 0.0;
    double restUntilBeat = 0.0;
    double orbitOriginBeat = 0.0;
    int32_t lastNote = -1;
    int32_t phraseNotesLeft = 0;
    int32_t stepIndex = 0;
    int32_t arpIndex = 0;
    int32_t soundingCount = 0;
    int32_t loopPlayIndex = 0;
    std::vector<int32_t> voicing;
    std::vector<LoopNote> loopNotes;
    uint32_t rngA = unseededRngState;
    uint32_t rngB = unseededRngState;
    float driftCcValue = 0.5f;
    float pitchDriftValue = 0.0f;
    float pitchDriftTarget = 0.0f;
    int32_t lastCcValue = -1;
    int32_t lastBendValue = -1;
    int32_t lastVolumeValue = -1;
    float swellValue = 0.0f;
};

struct Chord
{
    int32_t degree = 0;
    int32_t root = 0;
    std::vector<int32_t> pitchClasses;
    std::string name;
};

struct EngineEvent
{
    int32_t sampleOffset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t size = 3;
    int8_t lane = -1;
};

struct PendingNote
{
    double beat = 0.0;
    uint8_t isOn = 0;
    uint8_t channel = 0;
    uint8_t note = 0;
    uint8_t velocity = 0;
    int8_t lane = -1;
    int32_t serial = 0;
};

struct CaptureNote
{
    double beat = 0.0;
    uint8_t channel = 0;
    uint8_t note = 0;
    uint8_t velocity = 0;
    uint8_t reserved = 0;
    float durationBeats = 0.0f;
};

inline constexpr int captureRingSize = 8192;
