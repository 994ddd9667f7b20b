/*
 * Fills a catalog with message tables by language base and looks them up. The map is complete
 * before the constructor takes it and is const afterwards, so look-ups need no lock.
 */
#include "resources/message_catalog.h"

#include <utility>

namespace resources {

MessageCatalog::MessageCatalog(std::map<int, MessageList> tables, int current)
    : tables_(std::move(tables)), current_(current) {}

std::shared_ptr<MessageCatalog> MessageCatalog::Single(int base, MessageList table) {
  std::map<int, MessageList> tables;
  tables.emplace(base, std::move(table));
  return std::make_shared<MessageCatalog>(std::move(tables), base);
}

std::shared_ptr<MessageCatalog> MessageCatalog::Program() {
  std::map<int, MessageList> tables;
  for (int base : {kEnglishBase, kSecondLanguageBase}) {
    MessageList table = LoadProgramMessageTable(base);
    // An empty table counts as absent and is replaced by the shipped one for the same base.
    tables.emplace(base, table.empty() ? ShippedMessageTable(base) : std::move(table));
  }
  return std::make_shared<MessageCatalog>(std::move(tables), kEnglishBase);
}

const MessageList& MessageCatalog::Table(int base) const {
  // Static, so the reference returned for an unknown base outlives the call.
  static const MessageList kNone;
  const auto found = tables_.find(base);
  return found == tables_.end() ? kNone : found->second;
}

}  // namespace resources
