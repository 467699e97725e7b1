// The program as the host chooses and sees it.

#include "HalvaneProcessor.h"

#include <cmath>
#include <limits>

// A host chooses a program through the VST3 wrapper's program parameter, which calls this from
// the edit controller on whatever thread the host uses for it (Ardour: one of its own, before
// the session's state). A program-parameter change the host sends with an audio block only
// moves the wrapper's own copy of that parameter; the host passes the choice to the controller
// as well, and that call arrives here. So this never runs on the audio thread, and the program
// is loaded at once on the calling thread: the next block plays it, at any render speed.
//
// A state restore is followed by the host selecting the program the state names (the
// framework's controller does so with the number limited to the list, Ardour re-applies the
// preset it remembers). That selection keeps the restored values until audio runs.
void HalvaneProcessor::setCurrentProgram (int index)
{
    if (restoredProgramEcho.exchange (false) && index == getCurrentProgram())
        return;

    loadProgram (index);
}

int HalvaneProcessor::getCurrentProgram() { return juce::jlimit (0, getNumPrograms() - 1, (int)currentProgram.load()); }

void HalvaneProcessor::notifyHostOfProgram() { updateHostDisplay (ChangeDetails().withProgramChanged (true)); }

// Off the message thread the wrapper cannot tell the host at once: it queues each value for
// the next audio block to report, and the host then applies what it was told, also to the
// plug-in. A restore in between is not queued (the host reads a restored state itself), so
// without a correction the queued values of the load reach the host after the restore and
// come back as edits over it. That is what the next block corrects: see
// reportValuesThatReplacedALoad.
void HalvaneProcessor::noteValuesOnTheirWayToTheHost (bool onMessageThread)
{
    if (onMessageThread)
    {
        // Told to the host at once; a host-thread load still queued is stale now.
        if (loadValuesQueued.load())
            loadSuperseded.store (true);
        return;
    }

    const auto& params = getParameters();
    const auto& specs = paramSpecs();

    for (int i = 0; i < params.size(); ++i)
        loadValuesQueuedForHost[(size_t)i].store (
            specs[(size_t)i].notInPresets ? std::numeric_limits<float>::quiet_NaN() : params[i]->getValue(),
            std::memory_order_relaxed);

    loadSuperseded.store (false);
    loadValuesQueued.store (true, std::memory_order_release);
}

// Audio thread, once, in the block after a restore (or a load on the message thread) replaced
// the values a host-thread load had queued. Only the parameters whose value now differs are
// reported again; the wrapper keeps the last value reported for each one, so the host hears
// the current value. Without an editor open this reaches only the framework's parameter
// adapter (nothing to do: the value is unchanged) and the wrapper's lock-free queue.
void HalvaneProcessor::reportValuesThatReplacedALoad()
{
    const auto& params = getParameters();

    for (int i = 0; i < params.size(); ++i)
    {
        const auto queued = loadValuesQueuedForHost[(size_t)i].load (std::memory_order_relaxed);
        const auto value = params[i]->getValue();

        if (! std::isnan (queued) && value != queued)
            params[i]->sendValueChangedMessageToListeners (value);
    }
}
