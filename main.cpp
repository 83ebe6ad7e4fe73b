#include "Velmora.h"

int main() { return velmora::run(velmora::kBuiltInWord); }
