#pragma once

// Marks for the start-up benchmark: with M50_STARTUP_STEPS=1 in the environment,
// each call writes "startup step NAME: NANOSECONDS" (the steady clock, on
// Linux CLOCK_MONOTONIC) to standard error as a step of the start-up ends.
// Without it a call costs one test of a flag read once.
void markStartupStep(const char *name);
