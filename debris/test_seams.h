// Failure switches for the plug-in's own tests, linked into the core library but reachable
// from no host call. Off unless a test sets them.
#pragma once

namespace debris::testing {

// When >= 0, that many more state or atlas targets are made, then one creation fails;
// the switch turns itself off when it fires.
extern int failTargetAfter;
// While true, building the debris programs fails as a compile error would.
extern bool failProgramBuild;

}  // namespace debris::testing
