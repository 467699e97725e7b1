// Temporary stand-ins for engine operations that are still being written, so that the
// generator library links while its parts land one by one. Each block goes away when the
// real implementation of its operations lands; this file goes when the last block does.

#include "GeneratorEngine.h"


// ---- block: lane roles (LaneRoles.cpp) ----
void GeneratorEngine::laneStep (int32_t lane, double beat) { laneStates[lane].nextEventBeat = beat + 1.0; }
int32_t GeneratorEngine::noteVelocity (const LaneSettings&, LaneState&, float) { return 64; }
void GeneratorEngine::emitLaneNote (int32_t, double, int32_t, int32_t, double) {}
double GeneratorEngine::secondsAtBeat (double) const { return 0.0; }
// ---- end block: lane roles ----
