// Test driver: the program's run with another word, or the page routine
// alone.
//   velmora-testrun WORD
//   velmora-testrun --ujlap TITLE WAIT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Rutinok/AltRutinok.h"
#include "Velmora.h"
#include "console/Console.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--ujlap") == 0) {
    if (console::start() != console::ConsoleError::kNone) return 1;
    UJLAP(argv[2], static_cast<std::int16_t>(std::atoi(argv[3])));
    console::finish();
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: velmora-testrun WORD | --ujlap TITLE WAIT\n", stderr);
    return 2;
  }
  return velmora::run(argv[1]);
}
