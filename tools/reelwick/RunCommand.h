#pragma once

// reelwick run GAME [options]: see RunUsage().
int RunRunCommand(int argc, char** argv);
const char* RunUsage();
