#pragma once
// The message tables of every language a program carries, read once and never changed after,
// and which of them is current. The window switches the language on the main thread while a
// worker reads messages on its own: only the current language's base moves, atomically, and a
// table a reader holds stays as it is for the catalog's lifetime.
#include <atomic>
#include <map>
#include <memory>

#include "resources/message_table.h"

namespace resources {

class MessageCatalog {
 public:
  // `tables` by language base; `current` is the language shown first.
  MessageCatalog(std::map<int, MessageList> tables, int current);
  MessageCatalog(const MessageCatalog&) = delete;
  MessageCatalog& operator=(const MessageCatalog&) = delete;

  // One language that never changes (a console program, a tool, a test).
  [[nodiscard]] static std::shared_ptr<MessageCatalog> Single(int base, MessageList table);
  // English and the second language from the running program's string table, each the shipped
  // table where the program carries none; English is current.
  [[nodiscard]] static std::shared_ptr<MessageCatalog> Program();

  // The current language's base. Any thread.
  [[nodiscard]] int Base() const { return current_.load(std::memory_order_acquire); }
  // The table of the language at `base`; an empty table for a language the catalog lacks. The
  // reference lives as long as the catalog. Any thread.
  [[nodiscard]] const MessageList& Table(int base) const;
  // Makes the language at `base` current (a language the catalog lacks has no messages).
  void Select(int base) { current_.store(base, std::memory_order_release); }

 private:
  const std::map<int, MessageList> tables_;
  std::atomic<int> current_;
};

}  // namespace resources
