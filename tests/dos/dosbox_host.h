// The host's side of a run of HARNESS.COM under DOSBox, for the DOS runner
// and the DOS benchmark: the script's bytes, DOSBox's configuration and its
// environment. HARNESS.COM itself reads only harness_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness_format.h"

// The script with its magic and these events, as many bytes as they need.
inline std::vector<std::uint8_t> ScriptBytes(harness::Script script,
                                             const std::vector<std::uint16_t>& events) {
  if (events.size() > static_cast<std::size_t>(harness::MaxEvents))
    throw std::length_error("too many events for the harness");
  std::memcpy(script.Magic, "LLS1", 4);
  script.EventCount = static_cast<std::uint16_t>(events.size());
  std::memcpy(&script.Events[0], events.data(), events.size() * sizeof(std::uint16_t));
  std::size_t size = offsetof(harness::Script, Events) + events.size() * sizeof(std::uint16_t);
  std::vector<std::uint8_t> bytes(size);
  std::memcpy(bytes.data(), &script, size);
  return bytes;
}

// Writes work/dosbox.conf and returns its path: a machine with no screen
// and no sound, the lines of cpu as its [cpu] section, work as drive C:,
// where RUN.BAT runs and DOSBox then ends.
inline std::filesystem::path WriteDosBoxConf(const std::filesystem::path& work,
                                             const std::string& cpu) {
  std::filesystem::path path = work / "dosbox.conf";
  std::ofstream conf(path, std::ios::binary);
  conf << "[sdl]\nfullscreen=false\nautolock=false\n"
       << "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
       << "[cpu]\n"
       << cpu << "[mixer]\nnosound=true\n"
       << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
       << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n"
       << "[autoexec]\nmount c \"" << work.string() << "\"\nc:\ncall RUN.BAT\nexit\n";
  return path;
}

// The environment DOSBox is to run in: its own settings, which it keeps
// under HOME, in work; SDL with no screen and no sound.
inline void SetDosBoxEnvironment(const std::filesystem::path& work) {
  setenv("HOME", work.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}
