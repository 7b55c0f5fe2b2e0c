#pragma once
// `reelwick simulate`: a machine's own simulation hook run headless for many spins.

const char* SimulateUsage();
int RunSimulateCommand(int argc, char** argv);
