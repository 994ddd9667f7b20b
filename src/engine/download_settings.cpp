/*
 * Builds one run's settings from the stored record and the caller's overrides, and screens the
 * server address. Fields not assigned here, such as the event sink and the self-update callback,
 * keep their defaults.
 */
#include "engine/download_settings.h"

#include <utility>

namespace engine {

DownloadSettings AssembleDownloadSettings(
    const resources::Settings& record, const RunOverrides& overrides, const UiTargets& ui,
    std::shared_ptr<const resources::MessageCatalog> messages) {
  DownloadSettings settings;
  settings.address = overrides.address.value_or(record.serverAddress);
  settings.gamePath = overrides.gamePath.value_or(record.gameProgram);
  settings.fullCheck = overrides.fullCheck;
  settings.ui = ui;
  settings.messages = std::move(messages);
  settings.skipPeerVerification = overrides.insecure;
  settings.skipHostVerification = overrides.insecure;
  settings.installDir = overrides.installDir;
  settings.stallSeconds = overrides.stallSeconds;
  settings.publicKeys = overrides.publicKeys;
  // Given keys replace the record's as a whole; the two lists are not merged.
  if (settings.publicKeys.empty()) settings.publicKeys = record.publicKeys;
  return settings;
}

std::optional<Event> AddressRefusal(const std::string& address) {
  // The empty test comes first because back() on an empty string is undefined.
  if (!address.empty() && address.back() == '/') return std::nullopt;
  return AddressNotBase{};
}

}  // namespace engine
