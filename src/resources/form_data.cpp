/*
 * Translates a tree of FormObject to bytes and back, and answers typed queries on the tree.
 * ParseFormData checks the magic and version, then ReadObject recurses; a failure at any depth
 * travels up as an empty optional, so no partial tree gets out. SerializeFormData mirrors that
 * path with the Append functions, which throw instead. Both sides share IsIdent, the kind numbers
 * and the depth limit, so a change to field order or limits has to be made in both.
 */
#include "resources/form_data.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/byte_reader.h"

namespace resources {
namespace {

constexpr char kMagic[4] = {'V', 'F', 'R', 'M'};
// These numbers are part of the stored data: renumbering them would make existing forms
// unreadable. They are independent of the order of the alternatives in FormValue.
enum Kind : std::uint8_t { kInteger = 1, kBoolean = 2, kText = 3, kBinary = 4 };

// Used by reader and writer alike. The upper limit of 255 is what the one-byte length can hold. A
// space (0x20) is refused, and so are bytes from 0x80 up, whether char is signed (negative,
// failing the first test) or unsigned (failing the second).
bool IsIdent(std::string_view text) {
  return !text.empty() && text.size() <= 255 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::optional<std::string> ReadIdent(platform::ByteReader& reader) {
  auto length = reader.ReadLE<std::uint8_t>();
  if (!length) return std::nullopt;
  auto bytes = reader.Take(*length);
  if (!bytes) return std::nullopt;
  std::string ident(bytes->begin(), bytes->end());
  if (!IsIdent(ident)) return std::nullopt;
  return ident;
}

// The span only views the bytes under the reader, so ReadValue copies them into the value it
// fills. A length of 0 is accepted and gives an empty text or binary.
std::optional<std::span<const std::uint8_t>> ReadBlock(platform::ByteReader& reader) {
  auto length = reader.ReadLE<std::uint32_t>();
  if (!length) return std::nullopt;
  return reader.Take(*length);
}

// Reads one value into `value`; false when it breaks the layout.
bool ReadValue(platform::ByteReader& reader, FormValue& value) {
  auto kind = reader.ReadLE<std::uint8_t>();
  if (!kind) return false;
  switch (*kind) {
    case kInteger: {
      auto integer = reader.ReadLE<std::int64_t>();
      if (integer) value.emplace<std::int64_t>(*integer);
      return integer.has_value();
    }
    case kBoolean: {
      auto boolean = reader.ReadLE<std::uint8_t>();
      // Only 0 and 1 pass, which leaves each boolean a single stored form.
      if (!boolean || *boolean > 1) return false;
      value.emplace<bool>(*boolean == 1);
      return true;
    }
    case kText: {
      auto block = ReadBlock(reader);
      if (block) value.emplace<std::string>(block->begin(), block->end());
      return block.has_value();
    }
    case kBinary: {
      auto block = ReadBlock(reader);
      if (block) value.emplace<FormBinary>(block->begin(), block->end());
      return block.has_value();
    }
    default:
      return false;
  }
}

// The depth is tested before anything is read, which bounds the recursion whatever the input says.
// With a limit of 8, an object at depth 8 may have a child count of 0 only, since its first child
// would arrive here with depth 9.
std::optional<FormObject> ReadObject(platform::ByteReader& reader, int depth) {
  if (depth > kMaxFormDepth) return std::nullopt;
  FormObject object;
  auto className = ReadIdent(reader);
  auto name = ReadIdent(reader);
  auto propertyCount = reader.ReadLE<std::uint16_t>();
  // The three reads are judged together. After a failed read the later ones may start at the wrong
  // place, but their results are dropped with the whole parse.
  if (!className || !name || !propertyCount) return std::nullopt;
  object.className = std::move(*className);
  object.name = std::move(*name);
  for (std::uint16_t i = 0; i < *propertyCount; ++i) {
    auto propertyName = ReadIdent(reader);
    if (!propertyName) return std::nullopt;
    // The property is created in the vector first and filled in place. The reference stays valid
    // because nothing else is added to the vector before the value has been read.
    FormProperty& property = object.properties.emplace_back();
    property.name = std::move(*propertyName);
    if (!ReadValue(reader, property.value)) return std::nullopt;
  }
  auto childCount = reader.ReadLE<std::uint16_t>();
  if (!childCount) return std::nullopt;
  for (std::uint16_t i = 0; i < *childCount; ++i) {
    auto child = ReadObject(reader, depth + 1);
    if (!child) return std::nullopt;
    object.children.push_back(std::move(*child));
  }
  return object;
}

void AppendIdent(std::vector<std::uint8_t>& out, const std::string& ident) {
  // Checking first makes the cast of the length to one byte lossless.
  if (!IsIdent(ident)) throw std::length_error("form identifier must be 1-255 printable ASCII");
  platform::AppendLE(out, static_cast<std::uint8_t>(ident.size()));
  platform::AppendBytes(out, ident);
}

void AppendBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  // The largest size that passes is 0xFFFFFFFF, the greatest the 32-bit length can express.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("form value beyond 4 GiB");
  platform::AppendLE(out, static_cast<std::uint32_t>(bytes.size()));
  platform::AppendBytes(out, bytes);
}

void AppendValue(std::vector<std::uint8_t>& out, const FormValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    platform::AppendLE<std::uint8_t>(out, kInteger);
    platform::AppendLE(out, *integer);
  } else if (const auto* boolean = std::get_if<bool>(&value)) {
    platform::AppendLE<std::uint8_t>(out, kBoolean);
    platform::AppendLE<std::uint8_t>(out, *boolean ? 1 : 0);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    platform::AppendLE<std::uint8_t>(out, kText);
    AppendBlock(out, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  } else {
    // The last branch stands for FormBinary, the one alternative left. If FormValue gains a type,
    // std::get throws std::bad_variant_access here until that type has its own branch.
    platform::AppendLE<std::uint8_t>(out, kBinary);
    AppendBlock(out, std::get<FormBinary>(value));
  }
}

// The counts are checked before they are narrowed to 16 bits. A throw may leave `out` half
// written, which does no harm in SerializeFormData because its buffer is local and is discarded.
void AppendObject(std::vector<std::uint8_t>& out, const FormObject& object, int depth) {
  if (depth > kMaxFormDepth) throw std::length_error("form nested too deep");
  if (object.properties.size() > 0xFFFF || object.children.size() > 0xFFFF)
    throw std::length_error("too many form properties or children");
  AppendIdent(out, object.className);
  AppendIdent(out, object.name);
  platform::AppendLE(out, static_cast<std::uint16_t>(object.properties.size()));
  for (const FormProperty& property : object.properties) {
    AppendIdent(out, property.name);
    AppendValue(out, property.value);
  }
  platform::AppendLE(out, static_cast<std::uint16_t>(object.children.size()));
  for (const FormObject& child : object.children) AppendObject(out, child, depth + 1);
}

template <typename T>
const T* FindValue(const FormObject& object, std::string_view property) {
  // The first entry of that name decides, even if its kind is not T. If "Width" is stored as text
  // and then again as an integer, an integer look-up stops at the text and finds nothing. The
  // reader does not refuse such duplicates.
  for (const FormProperty& entry : object.properties)
    if (entry.name == property) return std::get_if<T>(&entry.value);
  return nullptr;
}

}  // namespace

std::optional<std::int64_t> FormObject::Integer(std::string_view property) const {
  if (const auto* value = FindValue<std::int64_t>(*this, property)) return *value;
  return std::nullopt;
}

std::optional<bool> FormObject::Boolean(std::string_view property) const {
  if (const auto* value = FindValue<bool>(*this, property)) return *value;
  return std::nullopt;
}

std::optional<std::string> FormObject::Text(std::string_view property) const {
  if (const auto* value = FindValue<std::string>(*this, property)) return *value;
  return std::nullopt;
}

// Unlike Text, which returns a copy, this points into the object. The pointer must not be used
// after the property is replaced, the property list grows or the object is gone.
const FormBinary* FormObject::Binary(std::string_view property) const {
  return FindValue<FormBinary>(*this, property);
}

// Searches the direct children only, not their descendants; the first of several with the same
// name is returned.
const FormObject* FormObject::Child(std::string_view childName) const {
  for (const FormObject& child : children)
    if (child.name == childName) return &child;
  return nullptr;
}

// An existing name keeps its place in the list and gets the new value, which may be of another
// kind. Setting "Tag" to 1 and later to 2 thus leaves one property, at its first position in the
// stored order.
FormObject& FormObject::Set(std::string property, FormValue value) {
  for (FormProperty& entry : properties) {
    if (entry.name == property) {
      entry.value = std::move(value);
      return *this;
    }
  }
  properties.push_back({std::move(property), std::move(value)});
  return *this;
}

// The result is this object, not the added child, so chained calls go on building the parent.
FormObject& FormObject::Add(FormObject child) {
  children.push_back(std::move(child));
  return *this;
}

std::optional<FormObject> ParseFormData(std::span<const std::uint8_t> bytes) {
  platform::ByteReader reader(bytes);
  auto magic = reader.Take(sizeof kMagic);
  if (!magic || std::memcmp(magic->data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  auto version = reader.ReadLE<std::uint16_t>();
  if (!version || *version != kFormDataVersion) return std::nullopt;
  std::optional<FormObject> form = ReadObject(reader, 1);
  // Bytes left over after the root object make the whole form invalid.
  if (!form || !reader.AtEnd()) return std::nullopt;
  return form;
}

std::vector<std::uint8_t> SerializeFormData(const FormObject& form) {
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  platform::AppendLE(out, kFormDataVersion);
  // The root counts as depth 1, as in ParseFormData, so both directions stop at the same nesting.
  AppendObject(out, form, 1);
  return out;
}

}  // namespace resources
