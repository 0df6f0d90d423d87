// A fuzz target's stand-in that breaks an invariant through the fake
// machine's own check, as the targets on the fake machine do.
#include "fake_machine.h"

int main() { Check(false, "the probe's own invariant"); }
