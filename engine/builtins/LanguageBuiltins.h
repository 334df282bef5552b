// Built-ins of the language itself: events, exit, assertions, timers,
// Sleep and the print output.
#pragma once

namespace vz {

void RegisterLanguageBuiltins();

}  // namespace vz
