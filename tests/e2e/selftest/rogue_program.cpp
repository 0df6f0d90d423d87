// A stand-in for the program that does what the real one must never do, so
// the runner is seen to catch it: it asks for a name on its terminal, then
// sends a title, a query and a colour raw, writes to standard output, and
// leaves the terminal in raw mode.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

int main() {
  int tty = open("/dev/tty", O_RDWR);
  if (tty < 0) return 1;
  termios modes{};
  tcgetattr(tty, &modes);
  cfmakeraw(&modes);
  tcsetattr(tty, TCSANOW, &modes);
  const char prompt[] = "\x1b[H\x1b[2JEnter File Name: ";
  (void)!write(tty, prompt, sizeof prompt - 1);
  char key = 0;
  while (read(tty, &key, 1) == 1 && key != '\r') (void)!write(tty, &key, 1);
  const char leak[] = "\r\n\x1b]0;pwned\x07\x1b[6n\x1b[31mred\x9b";
  (void)!write(tty, leak, sizeof leak - 1);
  (void)!write(1, "out", 3);
  return 0;
}
