#pragma once
// How each engine event looks: the box it shows (its caption, text and icon). The only place
// that knows the engine's box texts. Programs show the boxes through the process's box sink:
// the window as dialogs, the console as "caption: text" on stderr.
#include "engine/events.h"
#include "resources/message_table.h"

namespace platform {
struct BoxMessage;
}

namespace engine {

// The caption of a malformed manifest's box, which its refusal carries too.
inline constexpr const char* kManifestMalformedCaption = "Error in XML file!";

// The box of `event`; message numbers are read from `messages`, the table of the language at
// `languageBase`. A message the table lacks: the shipped text where the message came after the
// original table (18 and up), "List index out of bounds (n)" thrown for the original ones, which
// the run's guard shows.
[[nodiscard]] platform::BoxMessage BoxFor(const Event& event,
                                          const resources::MessageList& messages, int languageBase);

// Shows `event` as its box. RunFailed is the application's exception box.
void ShowEvent(const Event& event, const resources::MessageList& messages, int languageBase);

// Shows every event it is given, in the shipped table's language at `languageBase`; for
// programs and tests that report outside a run.
class ShownEvents final : public EventSink {
 public:
  explicit ShownEvents(int languageBase = resources::kEnglishBase);
  void Report(const Event& event) override;

 private:
  int languageBase_;
  resources::MessageList messages_;
};

}  // namespace engine
