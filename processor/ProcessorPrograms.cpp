// The program as the host chooses and sees it.

#include "HalvaneProcessor.h"

// A host chooses a program through the VST3 wrapper's program parameter, which calls this from
// the edit controller on whatever thread the host uses for it (Ardour: one of its own, before
// the session's state). A program-parameter change the host sends with an audio block only
// moves the wrapper's own copy of that parameter; the host passes the choice to the controller
// as well, and that call arrives here. So this never runs on the audio thread, and the program
// is loaded at once on the calling thread: the next block plays it, at any render speed, and
// the host's copy of the values is brought up to date before the call returns (loadProgram).
//
// A state restore is followed by the host selecting the program the state names (the
// framework's controller does so with the number limited to the list, Ardour re-applies the
// preset it remembers). That selection keeps the restored values until audio runs.
//
// The number counts in the host's list, which is the list as it was when the instance was made:
// the program loaded is the preset the host listed under that number, wherever the window's list
// has it now, and the listed one itself when its file has gone since.
void HalvaneProcessor::setCurrentProgram (int index)
{
    if (restoredProgramEcho.exchange (false) && index == getCurrentProgram())
        return;

    if (! Presets::isProgram (hostPrograms, index))
        return;

    const auto current = programOfHost (index);
    if (current >= 0)
        loadProgram (current);
    else
        loadEntry (hostPrograms[(size_t)index], -1, index);
}

int HalvaneProcessor::getCurrentProgram() { return hostProgram.load(); }

void HalvaneProcessor::notifyHostOfProgram() { updateHostDisplay (ChangeDetails().withProgramChanged (true)); }
