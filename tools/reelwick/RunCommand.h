#pragma once

// reelwick run GAME [--frames N] [--dt SECONDS] [--out DIR] [--every K] [--size WxH] [--data DIR] [--strict]
int RunRunCommand(int argc, char** argv);
