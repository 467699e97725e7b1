/*
 * Lets the preview tests set PreviewSynth's voice counter, read its delay length, check whether
 * delay and reverb are at rest or keep them from resting, and count voices still fading out.
 */
#pragma once

#include "PreviewSynth.h"

#include <cstdint>

// The preview tests' view of the synthesiser's working state.
struct PreviewSynthTestAccess
{
    static void setVoiceCounter (PreviewSynth& synth, uint32_t value) { synth.voiceAge = value; }
    static float delaySamples (const PreviewSynth& synth) { return synth.delay.getCurrentDelay(); }
    static bool effectsAtRest (const PreviewSynth& synth) { return synth.delay.isAtRest() && synth.reverb.isAtRest(); }
    static void keepEffectsWorking (PreviewSynth& synth) { synth.delay.mayRest = synth.reverb.mayRest = false; }

    // Counts only slots that have samples of fade left and still hold an active voice.
    static int fadingVoices (const PreviewSynth& synth)
    {
        int n = 0;
        for (size_t s = 0; s < synth.fadeSlots.size(); ++s)
            n += synth.fadeLeft[s] > 0 && synth.fadeSlots[s].active ? 1 : 0;
        return n;
    }
};
