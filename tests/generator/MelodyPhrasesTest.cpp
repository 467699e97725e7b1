#include "LaneRig.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace
{
// Scale tones passed going from one note to another (D Dorian: the white keys), signed.
int scaleStepsBetween (int32_t from, int32_t to)
{
    const bool white[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    int steps = 0;
    for (int32_t n = std::min (from, to) + 1; n <= std::max (from, to); ++n)
        steps += white[n % 12] ? 1 : 0;
    return to >= from ? steps : -steps;
}
} // namespace

TEST (MelodyPhrases, PhrasesOfThreeToSixNotesWalkTheScaleAndRestBetween)
{
    // Defaults give density 0.5, length 0.5 and space 0.5 (factor 1), so by hand: a phrase
    // has int(u x (1 + int(3))) + 3 = 3..6 notes; a note's step is (0.5 x 0.8 + 0.6) times the
    // spacing factor at index 2 + int(3u): 1, 1.5 or 2 beats; a rest lasts (1 - 0.5) x 8 + 4u,
    // 4 to 8 beats, and the next phrase starts where it ends (no breath, so no wait).
    StepRig rig;
    auto& l = rig.lane (2);
    l.role = melodyRole;
    l.follow = 1; // the whole scale, so that no note is snapped to the chord
    rig.start();
    auto& state = rig.state (2);

    // The first step: phrase length, spacing and the probability and velocity draws; the
    // opening note is chosen without a draw.
    uint32_t before = state.rngA;
    rig.engine.laneStep (2, 0.0);
    ASSERT_EQ (rig.engine.captureWriteCount, 1);
    EXPECT_EQ (state.rngA, advanced (before, 4));

    std::vector<int> phraseLengths;
    int notesInPhrase = 1;
    int32_t lastNote = rig.engine.captureRing[0].note;
    int rests = 0;
    bool resting = false;
    double beat = 0.0;
    const int32_t low = rig.engine.laneLowNote (l), high = rig.engine.laneHighNote (l);
    for (int step = 0; step < 300; ++step)
    {
        const double next = state.nextEventBeat;
        if (state.phraseNotesLeft <= 0 && notesInPhrase > 0)
        {
            // The phrase just ended: its rest is set from where the next note would have been.
            phraseLengths.push_back (notesInPhrase);
            notesInPhrase = 0;
            EXPECT_GE (state.restUntilBeat - next, 4.0);
            EXPECT_LT (state.restUntilBeat - next, 8.0);
        }
        else if (! resting)
        {
            const double spacing = next - beat;
            EXPECT_TRUE (spacing == 1.0 || spacing == 1.5 || spacing == 2.0) << spacing << " at beat " << beat;
        }

        beat = next;
        const int32_t written = rig.engine.captureWriteCount;
        before = state.rngA;
        rig.engine.laneStep (2, beat);
        if (rig.engine.captureWriteCount == written)
        {
            // A step that lands in the rest makes no draw and waits for the rest's end.
            ++rests;
            resting = true;
            EXPECT_EQ (state.rngA, before);
            EXPECT_EQ (state.nextEventBeat, state.restUntilBeat);
            continue;
        }

        resting = false;
        const int32_t note = rig.engine.captureRing[static_cast<size_t> (written)].note;
        EXPECT_GE (note, low);
        EXPECT_LE (note, high);
        // At most four scale tones from the last note, an octave fold aside.
        int nearest = 99;
        for (const int32_t folded : {note - 12, note, note + 12})
            nearest = std::min (nearest, std::abs (scaleStepsBetween (lastNote, folded)));
        EXPECT_LE (nearest, 4) << lastNote << " -> " << note;
        lastNote = note;
        ++notesInPhrase;
    }

    ASSERT_GT (phraseLengths.size(), 10u);
    EXPECT_EQ (rests, static_cast<int> (phraseLengths.size()));
    for (const int n : phraseLengths)
    {
        EXPECT_GE (n, 3);
        EXPECT_LE (n, 6);
    }
    // Both ends of the phrase lengths occur.
    EXPECT_EQ (*std::min_element (phraseLengths.begin(), phraseLengths.end()), 3);
    EXPECT_EQ (*std::max_element (phraseLengths.begin(), phraseLengths.end()), 6);
}
