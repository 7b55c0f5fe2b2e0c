#pragma once
// `reelwick play GAME`: the game in a desktop window on the real clock, with
// mouse and touch input, sound, and with --watch a restart on script edits.
// Exit 0 when the window was closed, 1 when the game could not start, 2 on
// bad usage or when there is no display.
int RunPlayCommand(int argc, char** argv);
// The full usage text.
const char* PlayUsage();
