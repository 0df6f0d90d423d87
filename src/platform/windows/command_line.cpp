// The Windows program's entry. The file name is asked for in the console,
// so the only arguments are /? and --help (the usage) and --version; they
// and a refusal answer on the standard handles before the console is
// touched.
#include <windows.h>

#include "dialogue/dialogue.h"
#include "platform/program_texts.h"

namespace {

// Answer returns this when standard output fails; Refuse returns ExitUsage. The usage text below
// spells both numbers out, so a change here needs one there.
constexpr int ExitTrouble = 1;
constexpr int ExitUsage = 2;

// Lines end in a bare line feed because Write adds the carriage return; one put here as well would
// be sent twice.
constexpr char Usage[] =
    "Usage: linelist\n"
    "       linelist /? | --help | --version\n"
    "\n"
    "Asks for the name of a text file, loads its lines into memory and shows\n"
    "them, then asks for a line to delete and a line before which to insert a\n"
    "fixed line, and shows the lines after each change. The file is only read,\n"
    "never written. An empty name reads the text from standard input\n"
    "(linelist < file); typed in the console, it ends with Ctrl-Z then Enter.\n"
    "The prompts and answers use the console window.\n"
    "\n"
    "Keys while an answer is typed:\n"
    "  printable keys      added while the entry holds fewer than 126 characters\n"
    "  Alt+digits on the numeric keypad\n"
    "                      the character of that code, as a printable key\n"
    "  Backspace, Ctrl-S   erase the last character\n"
    "  Esc, Ctrl-A         erase the whole entry\n"
    "  Ctrl-D              bring back the next character of the previous entry\n"
    "  Ctrl-F              bring back all the rest of the previous entry\n"
    "  Enter               end the entry\n"
    "  Ctrl-C, Ctrl-Break  end the program: ^C, exit code 255\n"
    "  Cursor keys, function keys, Alt+key, Tab, Ctrl-Z and the other control keys\n"
    "  are ignored.\n"
    "\n"
    "Exit code: 0 at the end of every run, also when the file is not found;\n"
    "1 when there is no console or memory runs out; 2 for any argument but\n"
    "/?, --help or --version; 255 after Ctrl-C or Ctrl-Break.\n";

constexpr char Licence[] = "License MIT: the file LICENSE.txt beside the program.\n";

// Writes text to a standard handle, each line ended CR LF; false when it
// could not.
bool Write(DWORD which, const char* text) {
  HANDLE handle = GetStdHandle(which);
  // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE when the
  // call fails.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  while (*text != '\0') {
    const char* end = text;
    while (*end != '\0' && *end != '\n') ++end;
    DWORD written = 0;
    auto length = static_cast<DWORD>(end - text);
    // An empty line has length 0 and skips this write, so only its CR LF goes out. A short write
    // counts as a failure.
    if (length > 0 && (!WriteFile(handle, text, length, &written, nullptr) || written != length))
      return false;
    // "a\n\nb" goes out as a, CR LF, CR LF, b: a last piece without a line feed gets no line end,
    // so the next call continues the same line.
    if (*end == '\n' && !WriteFile(handle, "\r\n", 2, &written, nullptr)) return false;
    // At the terminator text stays on it, which ends the loop; one step further would read past
    // the string.
    text = *end == '\0' ? end : end + 1;
  }
  return true;
}

// Writes the parts in order up to the null pointer that must end the array, and returns the exit
// code. The first failed write stops it.
int Answer(const char* const* parts) {
  for (; *parts != nullptr; ++parts)
    if (!Write(STD_OUTPUT_HANDLE, *parts)) {
      Write(STD_ERROR_HANDLE, "linelist: cannot write the answer\n");
      return ExitTrouble;
    }
  return 0;
}

// One line on standard error, the argument shown as printable ASCII only
// and cut after 80 characters.
int Refuse(const wchar_t* argument) {
  char shown[96] = "linelist: unexpected argument '";
  std::size_t length = 0;
  while (shown[length] != '\0') ++length;
  std::size_t start = length;
  for (; *argument != L'\0' && length - start < 80; ++argument)
    shown[length++] = *argument >= 0x20 && *argument < 0x7F ? static_cast<char>(*argument) : '?';
  if (*argument != L'\0')
    for (int i = 0; i < 3; ++i) shown[length++] = '.';
  shown[length] = '\0';
  Write(STD_ERROR_HANDLE, shown);
  // Continues the line begun by the call before, which ended without a line feed.
  Write(STD_ERROR_HANDLE,
        "': linelist takes no arguments and asks for the file name (see linelist /?)\n");
  return ExitUsage;
}

// True only for the whole option in the same case: "--versio" stops at its end against 'n' and
// fails. A longer argument stops at the option's terminator, so neither string is overrun.
bool Is(const wchar_t* argument, const wchar_t* option) {
  while (*argument != L'\0' && *argument == *option) {
    ++argument;
    ++option;
  }
  return *argument == *option;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // argv[0] is the program, so two arguments make argc 3. The second is refused even after a valid
  // first: "--help x" names x.
  if (argc > 2) return Refuse(argv[2]);
  if (argc == 2) {
    if (Is(argv[1], L"/?") || Is(argv[1], L"--help")) {
      const char* usage[] = {Usage, nullptr};
      return Answer(usage);
    }
    if (Is(argv[1], L"--version")) {
      // Write puts nothing between the parts, so each brings its own line ends.
      const char* version[] = {VersionLead, Licence, VersionTail, nullptr};
      return Answer(version);
    }
    return Refuse(argv[1]);
  }
  RunDialogue();
}
