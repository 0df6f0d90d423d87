// The Linux program's entry. The file name is asked for at the prompt, so the
// only arguments are --help and --version; they and every refusal answer on
// the standard streams before the terminal is ever opened.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dialogue/dialogue.h"
#include "help_keys.h"

namespace {

constexpr int ExitTrouble = 1;
constexpr int ExitUsage = 2;

constexpr char HelpLead[] =
    "Usage: linelist\n"
    "       linelist --help | --version\n"
    "\n"
    "Asks for the name of a text file, loads its lines into memory and shows\n"
    "them, then asks for a line to delete and a line before which to insert a\n"
    "fixed line, and shows the lines after each change. The file is only read,\n"
    "never written. An empty name reads the text from standard input\n"
    "(linelist < file). The prompts and answers use the terminal, /dev/tty.\n"
    "\n"
    "Keys while an answer is typed:\n";

constexpr char HelpTail[] =
    "\n"
    "Exit status: 0 at the end of every run, also when the file is not found;\n"
    "1 when there is no terminal or memory runs out; 2 for any argument but\n"
    "--help or --version; 255 after Ctrl-C.\n"
    "\n"
    "More in linelist(1).\n";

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

// One line on standard error. The argument is shown with every byte outside
// printable ASCII as '?', so that it cannot act on the terminal.
int Refuse(const char* argument) {
  char shown[84];
  std::size_t length = 0;
  for (; argument[length] != '\0' && length < sizeof shown - 4; ++length) {
    unsigned char byte = static_cast<unsigned char>(argument[length]);
    shown[length] = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
  }
  if (argument[length] != '\0') {
    std::memcpy(shown + length, "...", 3);
    length += 3;
  }
  shown[length] = '\0';
  std::fprintf(stderr,
               "linelist: unexpected argument '%s': linelist takes no arguments and asks "
               "for the file name (see linelist --help)\n",
               shown);
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) RunDialogue();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    const char* help[] = {HelpLead, HelpKeys, HelpTail, nullptr};
    return Answer(help);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    const char* version[] = {"linelist " LINELIST_VERSION "\n", nullptr};
    return Answer(version);
  }
  // With more than one argument, --help or --version first, the rest is the
  // unexpected part.
  bool known = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
  return Refuse(argv[known ? 2 : 1]);
}
