/*
 * Starts the run, which ends the process itself, never through main's return.
 */
#include "dialogue/dialogue.h"

int main() { RunDialogue(); }
