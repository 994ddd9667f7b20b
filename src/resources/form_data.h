#pragma once
// Form data: the stored description of a window and its controls (raw data "TMAINFORM"), in
// the spirit of a Delphi form stream. A tree of objects, each with a class, a name, typed
// properties and child objects; what the properties mean is the window's business.
//
// Layout, version 1, all integers little-endian:
//
//   form     := magic "VFRM" | u16 version (1) | object
//   object   := ident class | ident name | u16 property count | property...
//               | u16 child count | object...
//   property := ident name | u8 kind | value
//       kind 1 integer  i64
//       kind 2 boolean  u8, 0 or 1
//       kind 3 text     u32 length | UTF-8 bytes
//       kind 4 binary   u32 length | bytes (a picture is one complete PNG file)
//   ident    := u8 length (1-255) | printable ASCII
//
// Objects nest at most kMaxFormDepth deep (the form is depth 1); nothing may follow the form.
// Example: a form "F" of class "TForm" with Width = 860 and no children is
//   "VFRM" 01 00 | 05 "TForm" | 01 "F" | 01 00 | 05 "Width" 01 5c 03 00 00 00 00 00 00 | 00 00
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace resources {

inline constexpr const char* kMainFormResourceName = "TMAINFORM";
// The launcher icon (PNG, 256 px) that the window writes next to itself for the desktop.
inline constexpr const char* kLauncherIconResourceName = "LAUNCHERICON";
// The font of the second language's script (Noto Naskh Arabic), the labels' fallback.
inline constexpr const char* kArabicFontResourceName = "ARABICFONT";
inline constexpr std::uint16_t kFormDataVersion = 1;
inline constexpr int kMaxFormDepth = 8;

using FormBinary = std::vector<std::uint8_t>;
using FormValue = std::variant<std::int64_t, bool, std::string, FormBinary>;

struct FormProperty {
  std::string name;
  FormValue value;
  bool operator==(const FormProperty&) const = default;
};

struct FormObject {
  std::string className;
  std::string name;
  std::vector<FormProperty> properties;
  std::vector<FormObject> children;
  bool operator==(const FormObject&) const = default;

  // Typed look-ups: nothing when the property is absent or of another kind.
  [[nodiscard]] std::optional<std::int64_t> Integer(std::string_view property) const;
  [[nodiscard]] std::optional<bool> Boolean(std::string_view property) const;
  [[nodiscard]] std::optional<std::string> Text(std::string_view property) const;
  [[nodiscard]] const FormBinary* Binary(std::string_view property) const;
  [[nodiscard]] const FormObject* Child(std::string_view childName) const;

  // Builders: add a property or a child and return this object.
  FormObject& Set(std::string property, FormValue value);
  FormObject& Add(FormObject child);
};

// The form stored in `bytes`; nothing when it breaks any rule of the layout.
[[nodiscard]] std::optional<FormObject> ParseFormData(std::span<const std::uint8_t> bytes);
// The stored form. Throws std::length_error for what the reader would refuse (a bad identifier,
// too many properties or children, nesting too deep, a value beyond 4 GiB).
[[nodiscard]] std::vector<std::uint8_t> SerializeFormData(const FormObject& form);

}  // namespace resources
