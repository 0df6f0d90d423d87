// The run's start and end, and the break key, which the page records.
#include "dialogue/dialogue.h"
#include "platform/web/web_platform.h"

bool PlatformTakeBreak() {
  if (Page.Break == 0) return false;
  Page.Break = 0;
  return true;
}

void PlatformExit(int code) { PageExit(code); }

// The page's two ways in: where the record it shares is, and the run.
extern "C" {
__attribute__((export_name("state"))) volatile PageState* State() { return &Page; }

__attribute__((export_name("run"))) void Run() { RunDialogue(); }
}
