#pragma once
// The hooks through which the engine's lower sub-layers reach its higher ones, filled by the
// engine itself: the world system answers the core and the designer values, the behaviour
// system the designer values' state machines and script behaviours, the render back
// end's display output the core's render calls, the simulation objects the node tests, the
// joint behaviours, the controller features and the stock players; designer data read without
// a world registers its instances with the world's global reference data; and the package
// layer hands the actor library and the display its readers of animation events and
// post-processing steps.

// Fills every hook; the composition root calls it before the engine starts.
void InstallEngineHooks();
// Puts every hook back to its fallback once the engine has shut down.
void RemoveEngineHooks();
