// Linux stand-ins for two readings that X11 does not give directly: the catalogue identifier of
// a window's application (from its WM_CLASS), and whether a microphone is in use (ALSA).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace observe {

// Applications that exist on Linux as the same product as a catalogue row (browsers, editors,
// terminals, chat and meeting applications), by the WM_CLASS they set, in lower case.
struct LinuxApp {
  std::string_view wm_class;
  std::string_view id;
};
extern const std::array<LinuxApp, 33> LINUX_APPS;

// The identifier of an application with this WM_CLASS (instance and class names, as read): the
// table's row for the class, else for the instance (ASCII case ignored), else the class as
// it is, else the instance; none when both are empty.
std::optional<std::string> app_id_for_class(std::string_view instance, std::string_view klass);

// Whether a capture substream of an ALSA card is running: some
// "<root>/cardN/pcmMc/subK/status" begins with "state: RUNNING". False when nothing can be read.
bool alsa_capture_running(const std::filesystem::path& root = "/proc/asound");

}  // namespace observe
