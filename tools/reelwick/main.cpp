#include <cstdio>
#include <cstring>
#include <string>

static int usage() {
  std::fprintf(stderr, "usage: reelwick <run|script|bundle|api> ...\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  return usage();
}
