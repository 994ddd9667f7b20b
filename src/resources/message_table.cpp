/*
 * Supplies the numbered texts in two languages and the rules for looking them up. Two constant
 * arrays hold the shipped texts, and an id is a language base plus an index into one of them.
 * Loading walks the ids upwards from a base through a callback, so the shipped arrays and a
 * program's string table pass through the same loop and end by the same rule. Readers then take a
 * text from the loaded list by number, either strictly, with an exception, or with a fallback to
 * the shipped arrays. No state is kept here: the caller owns the list it gets.
 */
#include "resources/message_table.h"

#include <array>
#include <string>

#include "platform/exception.h"

namespace resources {
namespace {

// Both tables use this text, so message 16 reads the same in either language.
constexpr const char* kFileInUse =
    "FILE IN USE!\n\nYour game is running or file is being used by a different application. "
    "Please close the game first and try again!";

// The position in the array is the message number, so the order must match the Message enum:
// kMsgNoDiskSpace is 19 and finds the twentieth text. An empty text here would end loading at that
// point and hide the messages after it.
constexpr std::array<const char*, 26> kEnglish = {
    "Cambria|Cambria",
    "Checking files, please wait...",
    "Checking ",
    "Could not update files",
    "Downloading ",
    "Extracting ",
    "Download complete, You may start the game",
    "All files are up to date, You may start the game",
    "Downloading updates list",
    "Update Failed",
    "Loading...",
    "File Progress",
    "Total Progress",
    "Login",
    "Password",
    "Remember me",
    kFileInUse,
    "Path is case-sensitive - try to correct it.",
    "UPDATE ALREADY RUNNING!\n\nAnother copy of the updater is updating this folder. Please "
    "wait until it has finished and try again.",
    "NOT ENOUGH DISK SPACE!\n\nThe update needs %s on this disk, but only %s is free. Please "
    "free some space and try again.",
    "UPDATE LIST NOT SIGNED!\n\nThe server sent the list of updates without its publisher's "
    "signature, so it cannot be trusted. Nothing was changed. Please try again later.",
    "UPDATE LIST NOT AUTHENTIC!\n\nThe list of updates does not match its publisher's "
    "signature: it was changed after it was published, or damaged on its way. Nothing was "
    "changed. Please try again later.",
    "UPDATER NOT REPLACED!\n\nThe new version of the updater does not carry the key that "
    "signed this update, so it could not check later updates. This version goes on. Please "
    "tell the game's publisher.",
    "UPDATE LIST OUT OF DATE!\n\nThe update list is older than the one installed: the server "
    "sent an earlier list than this updater has already accepted. Nothing was changed. Please "
    "try again later.",
    "UPDATE LIST EXPIRED!\n\nThe update list has expired: the server sent a list that its "
    "publisher no longer vouches for. Nothing was changed. Please try again later, or tell the "
    "game's publisher.",
    "WRONG UPDATE LIST!\n\nThe update list is for another game: the server sent the list of a "
    "game other than this one. Nothing was changed. Please tell the game's publisher.",
};

// Numbered like the English table. Entries 2, 4 and 5 hold a "%s" where the English ones end in a
// blank, so the two languages differ in how a name is joined to them.
constexpr std::array<const char*, 26> kSecondLanguage = {
    "Cambria|Cambria",
    "فحص الملفات",
    "جاري التحقق %s",
    "لم يتم تحديث الملفات",
    "تحميل %s",
    "إستخراج %s",
    "يمكنك أن تبدأ اللعبة",
    "جميع الملفات محدثة",
    "تحميل قائمة التحديثات",
    "فشل التحديث",
    "جاري التحميل...",
    "حميل",
    "جاري ال",
    "e-فات",
    "تحقق",
    "للعبة",
    kFileInUse,
    "Path is case-sensitive - try to correct it.",
    "التحديث قيد التشغيل بالفعل!\n\nنسخة أخرى من برنامج التحديث تقوم بتحديث هذا المجلد. "
    "يرجى الانتظار حتى تنتهي ثم المحاولة مرة أخرى.",
    "لا توجد مساحة كافية على القرص!\n\nيحتاج التحديث إلى %s على هذا القرص، لكن المساحة الفارغة "
    "%s فقط. يرجى تحرير بعض المساحة ثم المحاولة مرة أخرى.",
    "قائمة التحديثات غير موقعة!\n\nأرسل الخادم قائمة التحديثات بدون توقيع ناشرها، لذلك لا "
    "يمكن الوثوق بها. لم يتم تغيير أي شيء. يرجى المحاولة مرة أخرى لاحقاً.",
    "قائمة التحديثات غير أصلية!\n\nقائمة التحديثات لا تطابق توقيع ناشرها: تم تغييرها بعد "
    "نشرها، أو تلفت أثناء نقلها. لم يتم تغيير أي شيء. يرجى المحاولة مرة أخرى لاحقاً.",
    "لم يتم استبدال برنامج التحديث!\n\nالإصدار الجديد من برنامج التحديث لا يحمل المفتاح الذي "
    "وقّع هذا التحديث، لذلك لن يستطيع التحقق من التحديثات القادمة. يستمر هذا الإصدار في العمل. "
    "يرجى إبلاغ ناشر اللعبة.",
    "قائمة التحديثات قديمة!\n\nقائمة التحديثات أقدم من القائمة المثبتة: أرسل الخادم قائمة "
    "أقدم من قائمة سبق أن قبلها برنامج التحديث هذا. لم يتم تغيير أي شيء. يرجى المحاولة مرة "
    "أخرى لاحقاً.",
    "انتهت صلاحية قائمة التحديثات!\n\nانتهت صلاحية قائمة التحديثات: أرسل الخادم قائمة لم يعد "
    "ناشرها يضمنها. لم يتم تغيير أي شيء. يرجى المحاولة مرة أخرى لاحقاً، أو إبلاغ ناشر اللعبة.",
    "قائمة تحديثات خاطئة!\n\nقائمة التحديثات خاصة بلعبة أخرى: أرسل الخادم قائمة لعبة غير "
    "هذه اللعبة. لم يتم تغيير أي شيء. يرجى إبلاغ ناشر اللعبة.",
};

}  // namespace

// Any base other than kSecondLanguageBase gives the C locale.
std::string MessageLocale(int languageBase) {
  return languageBase == kSecondLanguageBase ? "ar_SA.UTF-8" : "C";
}

std::optional<std::string> ShippedMessageString(int id) {
  // The size is cast to int so that the comparison stays signed. Ids 26 to 99 fall in neither
  // range, which is what ends a walk through the English table. That table must not grow past 100
  // entries, or it would answer for ids of the second language.
  if (id >= kEnglishBase && id < kEnglishBase + static_cast<int>(kEnglish.size()))
    return kEnglish[static_cast<std::size_t>(id - kEnglishBase)];
  // Id 119 gives index 19, the disk space text of the second language.
  if (id >= kSecondLanguageBase &&
      id < kSecondLanguageBase + static_cast<int>(kSecondLanguage.size()))
    return kSecondLanguage[static_cast<std::size_t>(id - kSecondLanguageBase)];
  return std::nullopt;
}

MessageList LoadMessageTable(int languageBase, const StringLoader& load) {
  MessageList messages;
  // Ids are walked without gaps, so message n lands at index n: from base 100, id 103 becomes
  // entry 3. The loop has no upper bound of its own and relies on the loader to report a missing
  // or empty string at some id.
  for (int id = languageBase;; ++id) {
    std::optional<std::string> text = load(id);
    // Stopping here, rather than skipping the id, keeps later messages from moving to a wrong
    // number.
    if (!text || text->empty()) break;
    messages.push_back(std::move(*text));
  }
  return messages;
}

// The reference points into `messages`, so it must not outlive that list or a change to it.
const std::string& MessageAt(const MessageList& messages, int n) {
  if (n < 0 || static_cast<std::size_t>(n) >= messages.size())
    throw platform::Exception("List index out of bounds (" + std::to_string(n) + ")");
  return messages[static_cast<std::size_t>(n)];
}

std::string MessageText(const MessageList& messages, int languageBase, int n) {
  if (n >= 0 && static_cast<std::size_t>(n) < messages.size())
    return messages[static_cast<std::size_t>(n)];
  // With 18 loaded messages and base 100, message 20 is not in the list and comes from id 120,
  // entry 20 of the shipped second language.
  return ShippedMessageString(languageBase + n).value_or("");
}

// For either language base this yields 26 messages, as ids 26 and 126 are the first that the
// shipped table lacks.
MessageList ShippedMessageTable(int languageBase) {
  return LoadMessageTable(languageBase, ShippedMessageString);
}

MessageList LoadMessageTable(int languageBase, const platform::ProgramResources& resources) {
  return LoadMessageTable(languageBase, [&resources](int id) -> std::optional<std::string> {
    // The range is checked before the cast to 16 bits, which would turn id 65536 into 0 and return
    // an unrelated string.
    if (id < 0 || id > 0xFFFF) return std::nullopt;
    return resources.FindString(static_cast<std::uint16_t>(id));
  });
}

MessageList LoadProgramMessageTable(int languageBase) {
  return LoadMessageTable(languageBase, platform::ProgramResources::Running());
}

}  // namespace resources
