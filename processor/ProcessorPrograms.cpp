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

    if (supersededProgramEcho.exchange (-1) == index)
    {
        // The wrapper's controller shows the number it passed here once this returns, so the
        // current one is told to the host again after that.
        juce::MessageManager::callAsync (
            [weak = juce::WeakReference<HalvaneProcessor> (this)]
            {
                if (auto* self = weak.get())
                    self->notifyHostOfProgram();
            });
        return;
    }

    loadProgram (index);
}

int HalvaneProcessor::getCurrentProgram() { return juce::jlimit (0, getNumPrograms() - 1, (int)currentProgram.load()); }

void HalvaneProcessor::notifyHostOfProgram() { updateHostDisplay (ChangeDetails().withProgramChanged (true)); }

// Off the message thread the wrapper cannot tell the host at once: it queues each value for
// the next audio block to report, and the host then applies what it was told, also to the
// plug-in. A restored state (which the host reads itself) or a load on the message thread
// before that block does not pass through the queue, and the queued values would come back
// over it. So after either, the next block reports again whatever differs from what the load
// queued: see reportValuesChangedSinceALoad. Values the host sends with that block are not
// reported again: a host that sends its controls' values then has not yet heard of the
// program, and the program it chose is what it expects to hear back.
void HalvaneProcessor::noteValuesOnTheirWayToTheHost (bool onMessageThread)
{
    if (onMessageThread)
    {
        noteQueuedLoadSuperseded();
        return;
    }

    const auto& params = getParameters();
    const auto& specs = paramSpecs();

    for (int i = 0; i < params.size(); ++i)
        loadValuesQueuedForHost[(size_t)i].store (
            specs[(size_t)i].notInPresets ? std::numeric_limits<float>::quiet_NaN() : params[i]->getValue(),
            std::memory_order_relaxed);

    loadSuperseded.store (false);
    supersededProgramEcho.store (-1);
    loadProgramQueued.store (currentProgram.load());
    loadValuesQueued.store (true, std::memory_order_release);
}

// The program number the load queued cannot be put right like the values: the wrapper
// reports it only when it differs from what its controller shows, and a restore has just set
// that. The host hands the queued number back as a program choice; that one choice is passed
// over, unless it is the program now current.
void HalvaneProcessor::noteQueuedLoadSuperseded()
{
    if (! loadValuesQueued.load())
        return;

    loadSuperseded.store (true);
    const auto queued = loadProgramQueued.load();
    supersededProgramEcho.store (queued != getCurrentProgram() ? queued : -1);
}

// Audio thread, in the first block after a load off the message thread that a restore or a
// window load replaced. Only the parameters whose value differs from what the load queued are
// reported again; the wrapper keeps the last value reported for each one, so the host hears
// the current value. Without an editor open this reaches only the framework's parameter
// adapter (nothing to do: the value is unchanged) and the wrapper's lock-free queue; an open
// editor's widgets post themselves an update, as they do for host automation.
void HalvaneProcessor::reportValuesChangedSinceALoad()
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
