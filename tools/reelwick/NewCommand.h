#pragma once
// `reelwick new DIR`: a starter game package to grow from.

// Writes a game package that boots and shows a title, a sprite and a button that
// plays a sound, with editor annotations and a script test that clicks the button.
// Exit 0 when written, 1 when a file could not be written, 2 on bad usage.
int RunNewCommand(int argc, char** argv);

const char* NewUsage();
