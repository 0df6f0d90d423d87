// The Linux program's entry. The file name is asked for at the prompt, so the
// only arguments are --help and --version, and "--" as the end of options;
// they and every refusal answer on the standard streams before the terminal
// is ever opened.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogue/dialogue.h"
#include "help_keys.h"
#include "platform/posix/terminal_type.h"
#include "platform/program_texts.h"

namespace {

constexpr int ExitTrouble = 1;
constexpr int ExitUsage = 2;

constexpr char HelpLead[] =
    "Usage: linelist [--]\n"
    "       linelist --help | --version\n"
    "\n"
    "Asks for the name of a text file, loads its lines into memory and shows\n"
    "them, then asks for a line to delete and a line before which to insert a\n"
    "fixed line, and shows the lines after each change. The file is only read,\n"
    "never written. An empty name reads the text from standard input\n"
    "(linelist < file); typed at the terminal, it ends with Ctrl-D at the start\n"
    "of a line, or Ctrl-Z then Enter. The prompts and answers use the\n"
    "terminal, /dev/tty.\n"
    "\n"
    "Keys while an answer is typed:\n";

constexpr char HelpTail[] =
    "\n"
    "Exit status: 0 at the end of every run, also when the file is not found;\n"
    "1 when there is no terminal, one that cannot place the cursor (TERM=dumb),\n"
    "or memory runs out; 2 for any argument but --help or --version;\n"
    "255 after Ctrl-C. Ended by SIGTERM, SIGHUP or SIGQUIT, it dies by that\n"
    "signal (the shell shows 128 plus its number: 143 for SIGTERM).\n"
    "\n"
    "More in linelist(1).\n";

constexpr char Licence[] =
    "License MIT: the file LICENSE of the source, /usr/share/doc/linelist/copyright\n"
    "when installed from the Debian package.\n";

// Writes the answer to standard output; a write that fails (a full disk, a
// closed output) is reported rather than passed off as success.
int Answer(const char* const* parts) {
  for (; *parts != nullptr; ++parts) std::fputs(*parts, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "linelist: cannot write the answer: %s\n", std::strerror(errno));
    return ExitTrouble;
  }
  return 0;
}

// A text from outside, for an error line: every byte outside printable ASCII
// as '?', so that it cannot act on the terminal, and cut after 80 bytes.
struct ShownText {
  char Text[84];
};

ShownText Shown(const char* text) {
  ShownText shown;
  std::size_t length = 0;
  for (; text[length] != '\0' && length < sizeof shown.Text - 4; ++length) {
    unsigned char byte = static_cast<unsigned char>(text[length]);
    shown.Text[length] = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
  }
  if (text[length] != '\0') {
    std::memcpy(shown.Text + length, "...", 3);
    length += 3;
  }
  shown.Text[length] = '\0';
  return shown;
}

// One line on standard error.
int Refuse(const char* argument) {
  std::fprintf(stderr,
               "linelist: unexpected argument '%s': linelist takes no arguments and asks "
               "for the file name (see linelist --help)\n",
               Shown(argument).Text);
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // At most one option, then at most "--", then nothing: no operand is taken.
  int next = 1;
  const char* option = nullptr;
  if (next < argc &&
      (std::strcmp(argv[next], "--help") == 0 || std::strcmp(argv[next], "--version") == 0))
    option = argv[next++];
  if (next < argc && std::strcmp(argv[next], "--") == 0) ++next;
  if (next < argc) return Refuse(argv[next]);

  if (option != nullptr && std::strcmp(option, "--help") == 0) {
    const char* help[] = {HelpLead, HelpKeys, HelpTail, nullptr};
    return Answer(help);
  }
  if (option != nullptr) {
    const char* version[] = {VersionLead, Licence, VersionTail, nullptr};
    return Answer(version);
  }
  // A terminal the screen cannot be drawn on is refused before it is touched.
  const char* term = std::getenv("TERM");
  if (const char* refusal = TerminalTypeRefusal(term)) {
    std::fprintf(stderr, "linelist: TERM=%s: %s\n", Shown(term).Text, refusal);
    return ExitTrouble;
  }
  RunDialogue();
}
