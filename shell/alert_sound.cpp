#include "alert_sound.h"

#include <canberra.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::function<void()> gPlayer;

// One context for the whole run: opening a connection to the sound server
// for every request would cost more than the sound.
ca_context* SoundContext() {
  static ca_context* context = [] {
    ca_context* made = nullptr;
    if (ca_context_create(&made) != CA_SUCCESS) return static_cast<ca_context*>(nullptr);
    ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "RorAro", CA_PROP_APPLICATION_ID,
                            "roraro", nullptr);
    return made;
  }();
  return context;
}

}  // namespace

bool SoundOutputAvailable(const char* devices) {
  if (const char* server = std::getenv("PULSE_SERVER"); server && server[0]) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0]) {
    const std::string dir(runtime);
    for (const char* socket : {"/pulse/native", "/pipewire-0"})
      if (access((dir + socket).c_str(), F_OK) == 0) return true;
  }
  // ALSA's playback devices are pcmC<card>D<device>p.
  DIR* folder = opendir(devices);
  if (!folder) return false;
  bool found = false;
  while (dirent* entry = readdir(folder)) {
    const size_t n = std::strlen(entry->d_name);
    if (std::strncmp(entry->d_name, "pcmC", 4) == 0 && n > 4 && entry->d_name[n - 1] == 'p') {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

void SetAlertSoundPlayer(std::function<void()> player) { gPlayer = std::move(player); }

void PlayAlertSound() {
  if (gPlayer) {
    gPlayer();
    return;
  }
  // Without anything to play on, the sound library's backends would print
  // their failures for every alert.
  static const bool available = SoundOutputAvailable();
  if (!available) return;
  ca_context* context = SoundContext();
  // ca_context_play only queues the sound; a failure changes nothing.
  if (context)
    ca_context_play(context, 0, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                    "Request arrived", nullptr);
}
