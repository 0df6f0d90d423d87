// The machines a table names, decided here alone. A runner runs as one
// platform; a line for a family (dos) counts on each of its members.
//
//   linux     the Linux build on a pseudo-terminal
//   dos       both DOS machines:
//     dosbox    LINELIST.COM under DOSBox
//     freedos   LINELIST.COM on FreeDOS under QEMU
//   windows   linelist.exe under Wine
//   web       the web page in headless Chromium
#pragma once

#include <string>
#include <string_view>

// A platform or family name the table may use.
bool IsPlatform(std::string_view name);

// Whether a line for tag counts on a runner of platform; an empty tag counts
// everywhere.
bool CountsOn(std::string_view tag, std::string_view platform);

// The names, for messages: "linux, dos, dosbox, freedos, windows".
std::string PlatformNames();
