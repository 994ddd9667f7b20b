/*
 * Turns a run event into a message box with a caption, a text and an icon. BoxFor visits the event
 * with BoxOf, whose overload for the event's type composes the box from fixed strings, the event's
 * own values and the message list; ShowEvent then displays it. ShownEvents holds the shipped table
 * of one language and sends what is reported to it down the same path.
 */
#include "engine/event_boxes.h"

#include <initializer_list>

#include "engine/path_text.h"
#include "engine/progress.h"
#include "platform/disk_space.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace engine {
namespace {

using platform::BoxIcon;
using platform::BoxMessage;

// `text` with each "%s" replaced by the next of `values`.
std::string FillPlaceholders(std::string text, std::initializer_list<std::string> values) {
  // The search resumes behind each inserted value, so a "%s" inside a value is left alone. With
  // "%s of %s" and the values "5 MB" and "2 MB", the first goes in at 0, the search goes on from
  // 4, and the result is "5 MB of 2 MB". Spare values are dropped and spare placeholders stay.
  std::size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("%s", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    at += value.size();
  }
  return text;
}

// "Missing <name>.bz2" becomes the bare name.
std::string ShortenedReply(const std::string& reply) {
  // A reply that does not begin with "Missing" is passed on unchanged.
  if (reply.compare(0, 7, "Missing") != 0) return reply;
  // The 12 is the 8 characters of "Missing " plus the 4 of ".bz2". "Missing a/b.dat.bz2" has 19,
  // so 7 are taken from position 8: "a/b.dat". Without this test a bare "Missing" would make the
  // subtraction wrap round and substr throw, as position 8 lies past its end.
  if (reply.size() <= 12) return std::string();
  return reply.substr(8, reply.size() - 12);
}

// The box quotes the text, but never more of it than a path can hold: a hostile manifest
// must not turn one attribute into a box of a hundred megabytes.
std::string QuotedPath(std::string_view text) {
  // The limit counts bytes. A text of exactly this size is quoted whole; a longer one is cut here
  // and gets dots before its closing quote.
  constexpr std::size_t kShown = 3 * kWideLimit;
  const bool cut = text.size() > kShown;
  if (cut) text = text.substr(0, kShown);
  return "\"" + std::string(text) + (cut ? "...\"" : "\"");
}

// The caption is the bare number, so error 28 gives "28"; no description of it is looked up.
std::string Caption(int error) {
  return std::to_string(error);
}

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text);
}

std::string WriteFailureText(std::size_t written, std::size_t size) {
  return "n = " + std::to_string(written) +
         ", sizeof(buffer) - strm.avail_out = " + std::to_string(size);
}

// One event's box. The quoted texts below are the system's own, kept exactly as they stand:
// some read oddly, and must not be "fixed".
struct BoxOf {
  // Held by reference: a BoxOf lives only for the visit in BoxFor, so the list has to outlast no
  // more than that call.
  const resources::MessageList& messages;
  int languageBase;

  // Message n, which every table holds.
  [[nodiscard]] std::string Message(int n) const { return resources::MessageAt(messages, n); }
  // Message n, beyond the original table: shipped where the table stops before it.
  [[nodiscard]] std::string Added(int n) const {
    // Only these messages depend on languageBase; Message looks in the given list alone.
    return resources::MessageText(messages, languageBase, n);
  }

  BoxMessage operator()(const TransferFailed& e) const {
    return {"Unable to download...", e.what, BoxIcon::kError};
  }
  BoxMessage operator()(const BatchFailed& e) const {
    return {"Unable to download...",
            ShortenedReply(e.reply) + "\n" + Message(resources::kMsgTotalProgress),
            BoxIcon::kError};
  }
  BoxMessage operator()(const DiskTooSmall& e) const {
    // The needed size fills the first "%s" and the free space the second, so the message must name
    // them in that order in every language.
    return {"Error",
            FillPlaceholders(Added(resources::kMsgNoDiskSpace),
                             {FormatSize(static_cast<double>(e.needed)),
                              FormatSize(static_cast<double>(e.free))}),
            BoxIcon::kError};
  }
  // As the disk would answer once full.
  BoxMessage operator()(const DiskReserveReached& e) const {
    // Zero bytes written and the disk-full code give this box the same form as that of
    // WriteFailed.
    return {Caption(platform::kDiskFullError), WriteFailureText(0, e.size), BoxIcon::kError};
  }
  BoxMessage operator()(const WriteFailed& e) const {
    return {Caption(e.error), WriteFailureText(e.written, e.size), BoxIcon::kError};
  }
  BoxMessage operator()(const InvalidPath& e) const {
    return {Caption(e.error), "Invalid path: " + Utf8(e.path), BoxIcon::kError};
  }
  BoxMessage operator()(const FolderNotCreated& e) const {
    return {Caption(e.error), Utf8(e.folder), BoxIcon::kNone};
  }
  BoxMessage operator()(const GameFolderNotCreated&) const {
    return {"", "Nie utworzono dla run_custom", BoxIcon::kError};
  }
  BoxMessage operator()(const FileInUse& e) const {
    return {Caption(e.error), Message(resources::kMsgFileInUse), BoxIcon::kError};
  }
  BoxMessage operator()(const FileNotOpened& e) const {
    return {Caption(e.error), Utf8(e.path), BoxIcon::kNone};
  }
  BoxMessage operator()(const FileNotReplaced& e) const {
    return {Caption(e.error), e.path, BoxIcon::kNone};
  }
  BoxMessage operator()(const FileUnreadable& e) const {
    return {Caption(e.error), e.path, BoxIcon::kNone};
  }
  // Here and in the next two boxes the path is the caption, and the text says what is wrong with
  // the file.
  BoxMessage operator()(const HashMismatch& e) const {
    return {Utf8(e.path), "Hashes mismatch!", BoxIcon::kError};
  }
  BoxMessage operator()(const DataBeyondLength& e) const {
    return {Utf8(e.path),
            "Data beyond the listed length of " + std::to_string(e.length) + " bytes!",
            BoxIcon::kError};
  }
  BoxMessage operator()(const CompressedDataBeyondSize& e) const {
    return {Utf8(e.path),
            "Compressed data beyond the listed size of " + std::to_string(e.size) + " bytes!",
            BoxIcon::kError};
  }
  BoxMessage operator()(const DecodeFailed& e) const {
    // The prefix tells the decoder's codes from the system error numbers, which stand alone in a
    // caption: -4 becomes "BZ_Error: -4".
    return {"BZ_Error: " + std::to_string(e.error), e.chunk, BoxIcon::kNone};
  }
  BoxMessage operator()(const PathTooLong& e) const {
    return {"Warning", "Too long: " + QuotedPath(e.text), BoxIcon::kWarning};
  }
  BoxMessage operator()(const ManifestMalformed& e) const {
    return {kManifestMalformedCaption, e.text, BoxIcon::kError};
  }
  BoxMessage operator()(const ManifestNotSigned&) const {
    return {"Error", Added(resources::kMsgManifestNotSigned), BoxIcon::kError};
  }
  BoxMessage operator()(const ManifestSignatureWrong&) const {
    return {"Error", Added(resources::kMsgManifestSignatureWrong), BoxIcon::kError};
  }
  BoxMessage operator()(const ManifestRolledBack&) const {
    return {"Error", Added(resources::kMsgManifestRolledBack), BoxIcon::kError};
  }
  BoxMessage operator()(const ManifestExpired&) const {
    return {"Error", Added(resources::kMsgManifestExpired), BoxIcon::kError};
  }
  BoxMessage operator()(const ManifestForAnotherGame&) const {
    return {"Error", Added(resources::kMsgManifestForAnotherGame), BoxIcon::kError};
  }
  BoxMessage operator()(const SelfUpdateKeyMissing&) const {
    return {"Warning", Added(resources::kMsgSelfUpdateKeyMissing), BoxIcon::kWarning};
  }
  // Caption and icon are left to the platform's exception box; only the message comes from the
  // event.
  BoxMessage operator()(const RunFailed& e) const { return platform::ExceptionBox(e.message); }
  BoxMessage operator()(const AlreadyRunning&) const {
    return {"Error", Added(resources::kMsgAlreadyRunning), BoxIcon::kError};
  }
  // Not "already running": no update of this player's runs there.
  BoxMessage operator()(const LockHeldByAnotherUser& e) const {
    return {"Error",
            e.path + "\nis held by process " + std::to_string(e.processId) +
                " of another user (user id " + std::to_string(e.userId) + ").",
            BoxIcon::kError};
  }
  BoxMessage operator()(const LockFailed& e) const {
    return {Caption(e.error), e.path, BoxIcon::kError};
  }
  BoxMessage operator()(const AddressNotBase&) const {
    return {"Error", "Address is not ending with \"/\"! (Did you use Tavrosk?)", BoxIcon::kError};
  }
};

}  // namespace

platform::BoxMessage BoxFor(const Event& event, const resources::MessageList& messages,
                            int languageBase) {
  // std::visit must find a call for each type Event can hold, so a new event type needs its own
  // overload in BoxOf before this compiles.
  return std::visit(BoxOf{messages, languageBase}, event);
}

void ShowEvent(const Event& event, const resources::MessageList& messages, int languageBase) {
  platform::ShowMessageBox(BoxFor(event, messages, languageBase));
}

// The table is chosen once, here, so later reports keep this language. The base is stored as well
// because the added messages are looked up with it.
ShownEvents::ShownEvents(int languageBase)
    : languageBase_(languageBase), messages_(resources::ShippedMessageTable(languageBase)) {}

void ShownEvents::Report(const Event& event) {
  ShowEvent(event, messages_, languageBase_);
}

}  // namespace engine
