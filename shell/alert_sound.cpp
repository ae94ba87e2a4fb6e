#include "alert_sound.h"

#include <canberra.h>

#include <QApplication>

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

void SetAlertSoundPlayer(std::function<void()> player) { gPlayer = std::move(player); }

void PlayAlertSound() {
  if (gPlayer) {
    gPlayer();
    return;
  }
  ca_context* context = SoundContext();
  // ca_context_play only queues the sound; its result says whether the event
  // could be found and handed to a sound server at all.
  if (context && ca_context_play(context, 0, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                                 "Request arrived", nullptr) == CA_SUCCESS)
    return;
  QApplication::beep();
}
