// Stand-ins for engine modules that are not built yet. The engine set-up
// calls every module's initialiser; until a module exists its initialiser
// here does nothing (or, for the blank-pattern writers, writes the blank
// values the pattern record fixes). Each module's owner deletes its entries
// here when the module arrives.

#include "engine/Arpeggiator.h"
#include "engine/EngineShared.h"
#include "engine/Harmonizer.h"
#include "engine/MidiOutputLayer.h"
#include "engine/NotePipeline.h"
#include "engine/PendingModules.h"
#include "engine/Scale.h"
#include "engine/SpeedControl.h"
#include "engine/StepTrigger.h"
#include "engine/Swing.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"
#include "engine/Utility.h"

#include <cstring>

// ---- device menus (utility, quantize, popups, chord, track-settings menu) ----
