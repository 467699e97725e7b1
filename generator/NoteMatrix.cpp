#include "DetMath.h"
#include "EngineInternals.h"
#include "GeneratorEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tq::halvane;

namespace
{
uint8_t dataByte (int32_t value) noexcept { return static_cast<uint8_t> (std::clamp (value, 0, 127)); }

// Total order of queued edges: by beat, note-offs before note-ons at the same beat (so a
// note ending where the next one starts is silent first), then by serial.
bool edgeBefore (const PendingNote& a, const PendingNote& b) noexcept
{
    if (a.beat != b.beat)
        return a.beat < b.beat;
    if (a.isOn != b.isOn)
        return a.isOn < b.isOn;
    return a.serial < b.serial;
}

bool sameEdge (const PendingNote& a, const PendingNote& b) noexcept
{
    return a.beat == b.beat && a.isOn == b.isOn && a.serial == b.serial && a.channel == b.channel && a.note == b.note &&
           a.lane == b.lane;
}
} // namespace

// Serials and the capture count only grow. Near the end of their range (after some 2^31
// notes) they wrap to values that keep their meaning: a serial is never 0, which marks
// silence in the matrix, and a wrapped capture count stays at or above the ring size, so
// the ring still reads as full and the next slot follows on from the last.
int32_t GeneratorEngine::takeSerial()
{
    if (nextSerial < 1)
        nextSerial = 1;
    const int32_t serial = nextSerial;
    nextSerial = serial == std::numeric_limits<int32_t>::max() ? 1 : serial + 1;
    return serial;
}

void GeneratorEngine::scheduleNote (int32_t lane, double beat, int32_t note, int32_t velocity, double duration)
{
    if (! isLane (lane) || static_cast<uint32_t> (note) > 127u)
        return;
    // A non-finite beat or length would break the ordering of the pending queue.
    if (! (duration > 0.0) || ! std::isfinite (beat) || ! std::isfinite (duration))
        return;

    LaneState& state = laneStates[lane];
    const LaneSettings& laneSettings = settings.lanes[static_cast<size_t> (lane)];

    double offset = 0.0;
    if (settings.humanize > 0.0f)
    {
        // Normal spread with a standard deviation of half the setting, in milliseconds,
        // turned into beats at this block's tempo.
        const float g = gaussian (state.rngA);
        const float h = g * settings.humanize;
        offset = static_cast<double> (h) * 0.001 * blockTempo / 60.0 * 0.5;
    }

    // A full pending list drops the note, after its draws so that later notes keep theirs.
    if (! hasRoom (pending, 2))
        return;

    const double t = std::max (beat + offset, stepBeat);
    const int32_t channel = std::clamp (laneSettings.channel, 1, 16);
    const auto channelIndex = static_cast<uint8_t> (channel - 1);
    const auto noteByte = static_cast<uint8_t> (note);
    const auto laneId = static_cast<int8_t> (lane);
    const uint8_t velocityByte = dataByte (velocity);

    const int32_t serial = takeSerial();
    pending.push_back ({t, 1, channelIndex, noteByte, velocityByte, laneId, serial});
    pending.push_back ({t + duration, 0, channelIndex, noteByte, 0, laneId, serial});

    CaptureNote& captured = captureRing[static_cast<size_t> (captureWriteCount % captureRingSize)];
    captured = {t, static_cast<uint8_t> (channel), noteByte, velocityByte, 0, static_cast<float> (duration)};
    storeForReaders (captureWriteCount, captureWriteCount == std::numeric_limits<int32_t>::max()
                                            ? static_cast<int32_t> (captureRingSize)
                                            : captureWriteCount + 1);

    // Echoes repeat the note, quieter each time, and are neither captured nor random.
    const float spaceFactor = macroFactor (settings.space);
    float factor = 1.0f;
    for (int32_t k = 1; k <= laneSettings.echoes; ++k)
    {
        factor = factor * laneSettings.echoDecay;
        const long echoVelocity = std::lroundf (static_cast<float> (velocity) * factor);
        if (echoVelocity < 4)
            break;

        const double echoBeat =
            static_cast<double> (spaceFactor * (static_cast<float> (k) * laneSettings.echoTime)) + t;
        const double echoEnd = echoBeat + std::min (static_cast<double> (laneSettings.echoTime), duration);
        if (! std::isfinite (echoBeat) || ! std::isfinite (echoEnd) || ! hasRoom (pending, 2))
            break;

        const int32_t echoSerial = takeSerial();
        const uint8_t echoVelocityByte = dataByte (static_cast<int32_t> (std::min (echoVelocity, 127L)));
        pending.push_back ({echoBeat, 1, channelIndex, noteByte, echoVelocityByte, laneId, echoSerial});
        pending.push_back ({echoEnd, 0, channelIndex, noteByte, 0, laneId, echoSerial});
    }
}

void GeneratorEngine::pushEvent (int32_t sampleOffset, uint8_t status, uint8_t data1, uint8_t data2, int8_t lane)
{
    if (! hasRoom (events, 1))
        return;
    const int32_t lastSample = std::max (blockSamples - 1, 0);
    events.push_back ({std::clamp (sampleOffset, 0, lastSample), status, data1, data2, 3, lane});
}

// The list holds thousands of edges with long echoes, and is put in order once a block and
// once a control tick. What a flush leaves is in order already, so only the edges queued
// since are sorted, on their own, and merged in from the back. The order is total, so the
// result is the one a sort of the whole list gives.
void GeneratorEngine::sortPending()
{
    // What the last flush left is in order, unless the list has changed since other than by
    // appending (a lane switched off, a queue emptied): then the edge where it ended has moved.
    size_t inOrder = pendingInOrder;
    if (inOrder > pending.size() || (inOrder > 0 && ! sameEdge (pending[inOrder - 1], lastEdgeInOrder)))
        inOrder =
            static_cast<size_t> (std::is_sorted_until (pending.begin(), pending.end(), edgeBefore) - pending.begin());
    while (inOrder > 0 && inOrder < pending.size() && ! edgeBefore (pending[inOrder], pending[inOrder - 1]))
        ++inOrder;
    const auto firstOutOfOrder = pending.begin() + static_cast<std::ptrdiff_t> (inOrder);
    const size_t added = pending.size() - inOrder;
    if (added == 0)
        return;
    if (added > newEdges.capacity())
    {
        std::sort (pending.begin(), pending.end(), edgeBefore);
        return;
    }

    newEdges.assign (firstOutOfOrder, pending.end());
    std::sort (newEdges.begin(), newEdges.end(), edgeBefore);
    size_t write = pending.size();
    size_t fromOld = inOrder;
    size_t fromNew = added;
    while (fromNew > 0)
    {
        if (fromOld > 0 && edgeBefore (newEdges[fromNew - 1], pending[fromOld - 1]))
            pending[--write] = pending[--fromOld];
        else
            pending[--write] = newEdges[--fromNew];
    }
}

void GeneratorEngine::flushPending (double endBeat)
{
    sortPending();

    const double span = std::max (blockLengthBeats, 1e-12);
    const auto samples = static_cast<double> (blockSamples);
    const auto lastSample = static_cast<double> (std::max (blockSamples - 1, 0));

    size_t walked = 0;
    for (; walked < pending.size() && pending[walked].beat < endBeat; ++walked)
    {
        const PendingNote& edge = pending[walked];
        // Clamped before the conversion, so an edge far behind the block cannot overflow it.
        const double position = std::floor (((edge.beat - blockStartBeat) / span) * samples);
        const auto offset = static_cast<int32_t> (std::clamp (position, 0.0, lastSample));
        const int channel = edge.channel & 0x0F;
        const int note = edge.note & 0x7F;
        const auto status = static_cast<uint8_t> (channel);
        int32_t& sounding = noteOnSerial[channel][note];

        if (edge.isOn != 0)
        {
            if (sounding != 0)
            {
                pushEvent (offset, static_cast<uint8_t> (0x80 | status), static_cast<uint8_t> (note), 0, edge.lane);
                // The sounding note ends here, so it stops counting for the lane that
                // started it and the new note counts for its own lane instead. Without
                // this move, a lane whose note another lane re-triggers would count it
                // as sounding for good (its own note-off is dropped below).
                const int8_t previousLane = noteLane[channel][note];
                if (previousLane != edge.lane)
                {
                    if (isLane (previousLane))
                        laneStates[previousLane].soundingCount =
                            std::max (laneStates[previousLane].soundingCount - 1, 0);
                    if (isLane (edge.lane))
                        laneStates[edge.lane].soundingCount += 1;
                }
            }
            else if (isLane (edge.lane))
            {
                laneStates[edge.lane].soundingCount += 1;
            }

            sounding = edge.serial;
            noteLane[channel][note] = edge.lane;
            pushEvent (offset, static_cast<uint8_t> (0x90 | status), static_cast<uint8_t> (note),
                       std::max (edge.velocity, static_cast<uint8_t> (1)), edge.lane);
        }
        else if (sounding == edge.serial)
        {
            sounding = 0;
            if (isLane (edge.lane))
                laneStates[edge.lane].soundingCount = std::max (laneStates[edge.lane].soundingCount - 1, 0);
            pushEvent (offset, static_cast<uint8_t> (0x80 | status), static_cast<uint8_t> (note), 0, edge.lane);
        }
        // Otherwise the note was already ended by a re-trigger or allNotesOff: a late
        // note-off must not cut the newer note now sounding there.
    }

    pending.erase (pending.begin(), pending.begin() + static_cast<std::ptrdiff_t> (walked));
    pendingInOrder = pending.size();
    if (! pending.empty())
        lastEdgeInOrder = pending.back();
}

void GeneratorEngine::allNotesOff (int32_t sampleOffset)
{
    for (int channel = 0; channel < 16; ++channel)
    {
        for (int note = 0; note < 128; ++note)
        {
            if (noteOnSerial[channel][note] != 0)
            {
                noteOnSerial[channel][note] = 0;
                pushEvent (sampleOffset, static_cast<uint8_t> (0x80 + channel), static_cast<uint8_t> (note), 0,
                           noteLane[channel][note]);
            }
        }
    }

    pending.clear();
    for (auto& state : laneStates)
        state.soundingCount = 0;
}
