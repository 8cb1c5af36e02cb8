#pragma once

// Declarations the engine set-up needs from modules whose headers their
// owners keep; each owner moves its line into its own header.

#include <cstdint>
