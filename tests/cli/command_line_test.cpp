// The command line of the real program: what each argument form writes to
// which stream, its exit status, and that none of them touches the terminal.
//
// Each run gets a session of its own. With a terminal, its controlling
// terminal is a fresh pseudo-terminal that no descriptor of the program
// holds, so only /dev/tty reaches it; anything written there, or any change
// of its modes, means the terminal was used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "pty_pair.h"

namespace {

struct Outcome {
  int Status = -1;  // the exit status, or 128 + the signal
  std::string Out;
  std::string Err;
  std::string OnTerminal;  // what the program wrote to its terminal
  bool ModesKept = true;   // the terminal's modes afterwards equal those before
};

// Appends what fd holds now; false at its end.
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

enum class Session { WithTerminal, WithoutTerminal };

// Runs the program with args in a new session, standard input /dev/null and
// standard output and error into pipes (or standard output to out_path).
// With a terminal, ctrl_c_after is a text which, once the terminal shows it,
// is answered with Ctrl-C. TERM is term, or unset without one.
Outcome RunProgram(const std::vector<std::string>& args, Session session,
                   const char* out_path = nullptr, const char* ctrl_c_after = nullptr,
                   std::optional<std::string> term = "xterm") {
  Outcome result;
  PtyPair terminal;
  termios before{};
  bool with_terminal = session == Session::WithTerminal;
  if (with_terminal) {
    try {
      terminal = OpenPtyPair(25, 80);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "no pseudo-terminal: " << e.what();
      return result;
    }
    if (tcgetattr(terminal.Slave, &before) != 0) {
      ADD_FAILURE() << "cannot read the modes of " << terminal.SlaveName;
      return result;
    }
  }
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }

  std::vector<char*> argv{const_cast<char*>(LINELIST_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0) environment.push_back(*e);
  if (term) environment.push_back("TERM=" + *term);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (with_terminal) {
      // Opened without O_NOCTTY it becomes the controlling terminal; then it
      // is closed again, so only /dev/tty leads there.
      int controlling = open(terminal.SlaveName.c_str(), O_RDWR);
      if (controlling < 0) _exit(121);
      close(controlling);
    }
    int in = open("/dev/null", O_RDONLY);
    int to = out_path != nullptr ? open(out_path, O_WRONLY) : out[1];
    if (in < 0 || to < 0 || dup2(in, 0) < 0 || dup2(to, 1) < 0 || dup2(err[1], 2) < 0) _exit(122);
    execve(argv[0], argv.data(), envp.data());
    _exit(123);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }

  std::vector<pollfd> watched{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  if (with_terminal) watched.push_back({terminal.Master, POLLIN, 0});
  std::string* into[] = {&result.Out, &result.Err, &result.OnTerminal};
  bool answered = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((watched[0].fd >= 0 || watched[1].fd >= 0) &&
         std::chrono::steady_clock::now() < deadline) {
    if (poll(watched.data(), watched.size(), 100) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].fd < 0 || (watched[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      // The terminal's master side reads EIO while no one holds the slave.
      if (!Drain(watched[i].fd, *into[i]) && i < 2) watched[i].fd = -1;
    }
    if (ctrl_c_after != nullptr && !answered &&
        result.OnTerminal.find(ctrl_c_after) != std::string::npos) {
      answered = write(terminal.Master, "\x03", 1) == 1;
    }
  }
  int status = 0;
  if (watched[0].fd >= 0 || watched[1].fd >= 0) {
    ADD_FAILURE() << "the program did not end within 10 s";
    kill(pid, SIGKILL);
  }
  waitpid(pid, &status, 0);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(out[0]);
  close(err[0]);

  if (with_terminal) {
    ReadReady(terminal.Master, SIZE_MAX, [&](const char* bytes, std::size_t count) {
      result.OnTerminal.append(bytes, count);
    });
    termios after{};
    result.ModesKept = tcgetattr(terminal.Slave, &after) == 0 && SameModes(before, after);
    close(terminal.Slave);
    close(terminal.Master);
  }
  return result;
}

// One line, "linelist: ...", and nothing after it.
void ExpectOneErrorLine(const std::string& err) {
  EXPECT_EQ(err.rfind("linelist: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

struct Case {
  std::vector<std::string> Args;
  int Status;
  std::string OutStart;  // the start of standard output; "" for none
  std::string ErrHas;    // a part of the one error line; "" for no error
};

const Case Cases[] = {
    {{"--help"}, 0, "Usage: linelist [--]\n", ""},
    {{"--version"}, 0, "linelist " LINELIST_VERSION "\n", ""},
    // "--" ends the options, here too, and nothing may follow it.
    {{"--help", "--"}, 0, "Usage: linelist [--]\n", ""},
    {{"--version", "--"}, 0, "linelist " LINELIST_VERSION "\n", ""},
    {{"--", "--help"}, 2, "", "'--help'"},
    {{"--", "--"}, 2, "", "'--'"},
    {{"--", "LETTER.TXT"}, 2, "", "'LETTER.TXT'"},
    {{"--help", "--", "--"}, 2, "", "'--'"},
    {{"LETTER.TXT"}, 2, "", "unexpected argument 'LETTER.TXT': linelist takes no arguments"},
    {{"-h"}, 2, "", "'-h'"},
    {{""}, 2, "", "argument ''"},
    {{"--help", "LETTER.TXT"}, 2, "", "'LETTER.TXT'"},
    {{"--version", "--help"}, 2, "", "'--help'"},
    {{"LETTER.TXT", "--help"}, 2, "", "'LETTER.TXT'"},
    // The argument goes to the error stream, which may be the terminal: no
    // byte of it may act there.
    {{"\x1b]0;title\x07\x9b"},
     2,
     "",
     "'?]0;title?"
     "?'"},
};

TEST(CommandLine, EachFormAnswersOnItsStreamAndLeavesTheTerminalAlone) {
  for (const Case& c : Cases) {
    std::string name;
    for (const std::string& a : c.Args) name += "[" + ShownBytes(a) + "] ";
    SCOPED_TRACE(name);
    Outcome o = RunProgram(c.Args, Session::WithTerminal);
    EXPECT_EQ(o.Status, c.Status);
    if (c.OutStart.empty()) {
      EXPECT_EQ(o.Out, "");
    } else {
      EXPECT_EQ(o.Out.rfind(c.OutStart, 0), 0u) << o.Out;
    }
    if (c.ErrHas.empty()) {
      EXPECT_EQ(o.Err, "");
    } else {
      ExpectOneErrorLine(o.Err);
      EXPECT_NE(o.Err.find(c.ErrHas), std::string::npos) << o.Err;
      EXPECT_NE(o.Err.find("asks for the file name"), std::string::npos) << o.Err;
      EXPECT_EQ(o.Err.find_first_of("\x1b\x07\x9b"), std::string::npos);
    }
    EXPECT_EQ(o.OnTerminal, "");
    EXPECT_TRUE(o.ModesKept);
  }
}

TEST(CommandLine, HelpSaysWhatTheRunDoesAndHowItEnds) {
  Outcome o = RunProgram({"--help"}, Session::WithTerminal);
  for (const char* part :
       {"for the name of a text file", "never written", "standard input",
        "Keys while an answer is typed:", "Exit status: 0", "255 after Ctrl-C",
        "ends with Ctrl-D at the start\nof a line, or Ctrl-Z then Enter", "128 plus its number"}) {
    EXPECT_NE(o.Out.find(part), std::string::npos) << part;
  }
}

TEST(CommandLine, VersionStatesTheCopyrightAndTheLicence) {
  Outcome o = RunProgram({"--version"}, Session::WithTerminal);
  EXPECT_EQ(o.Out.rfind("linelist " LINELIST_VERSION "\nCopyright (C) 2026 the linelist authors\n"
                        "License MIT: the file LICENSE",
                        0),
            0u)
      << o.Out;
  for (std::size_t at = 0, end; at < o.Out.size(); at = end + 1) {
    end = o.Out.find('\n', at);
    EXPECT_LE(end - at, 79u) << o.Out.substr(at, end - at);
  }
}

// A terminal that cannot take the program's cursor moves is refused before it
// is touched; one that can, or of no known type, runs as it always did.
TEST(CommandLine, ATerminalThatCannotBeDrivenIsRefusedUntouched) {
  struct TermCase {
    std::optional<std::string> Term;
    bool Refused;
  };
  const TermCase cases[] = {
      {"dumb", true},           {"vt52", true},  // its cursor moves are not ECMA-48
      {"xterm", false},         {"linux", false}, {"no-such-terminal-type", false},
      {"../../x/xterm", false}, {"", false},      {std::nullopt, false},
  };
  for (const TermCase& c : cases) {
    SCOPED_TRACE(c.Term ? "TERM=" + *c.Term : "no TERM");
    if (c.Term && *c.Term == "vt52" && access("/lib/terminfo/v/vt52", R_OK) != 0 &&
        access("/usr/share/terminfo/v/vt52", R_OK) != 0) {
      continue;  // no entry to read: nothing is known of it
    }
    Outcome o = RunProgram({}, Session::WithTerminal, nullptr, "Enter File Name: ", c.Term);
    EXPECT_TRUE(o.ModesKept);
    EXPECT_EQ(o.Out, "");
    if (c.Refused) {
      EXPECT_EQ(o.Status, 1);
      ExpectOneErrorLine(o.Err);
      EXPECT_EQ(o.Err.rfind("linelist: TERM=" + *c.Term + ": ", 0), 0u) << o.Err;
      EXPECT_EQ(o.OnTerminal, "");
    } else {
      EXPECT_EQ(o.Status, 255);
      EXPECT_EQ(o.Err, "");
      EXPECT_NE(o.OnTerminal.find("Enter File Name: "), std::string::npos) << o.OnTerminal;
    }
  }
}

// Without any terminal the program cannot start its run; the answers still
// come, since they never need one.
TEST(CommandLine, AnswersWithoutAnyTerminal) {
  Outcome none = RunProgram({}, Session::WithoutTerminal);
  EXPECT_EQ(none.Status, 1);
  ExpectOneErrorLine(none.Err);
  EXPECT_NE(none.Err.find("needs a terminal"), std::string::npos) << none.Err;

  Outcome help = RunProgram({"--help"}, Session::WithoutTerminal);
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out, RunProgram({"--help"}, Session::WithTerminal).Out);
  EXPECT_EQ(help.Err, "");
  Outcome refused = RunProgram({"LETTER.TXT"}, Session::WithoutTerminal);
  EXPECT_EQ(refused.Status, 2);
  ExpectOneErrorLine(refused.Err);
}

// The checks above would see a run that uses the terminal: this one does.
TEST(CommandLine, ARunWithoutArgumentsTakesTheTerminal) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--"}}) {
    SCOPED_TRACE(args.size());
    Outcome o = RunProgram(args, Session::WithTerminal, nullptr, "Enter File Name: ");
    EXPECT_EQ(o.Status, 255);
    EXPECT_NE(o.OnTerminal.find("Enter File Name: "), std::string::npos) << o.OnTerminal;
    EXPECT_EQ(o.Out, "");
    EXPECT_TRUE(o.ModesKept);
  }
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenFails) {
  for (const char* form : {"--help", "--version"}) {
    SCOPED_TRACE(form);
    Outcome o = RunProgram({form}, Session::WithTerminal, "/dev/full");
    EXPECT_EQ(o.Status, 1);
    ExpectOneErrorLine(o.Err);
    EXPECT_EQ(o.OnTerminal, "");
  }
}

}  // namespace
