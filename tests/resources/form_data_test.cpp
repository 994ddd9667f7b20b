/*
 * Checks that a tree of form objects survives being written to bytes and parsed back, and that
 * malformed bytes are refused. Tests build trees with Set and Add, pass them through
 * SerializeFormData and ParseFormData, and compare the result with the source tree. ParseFormData
 * signals refusal by an empty optional, while SerializeFormData throws on a tree nested too
 * deeply. One test pins the exact bytes and another the control order of the main form.
 */
#include "resources/form_data.h"

#include <gtest/gtest.h>

#include "resources/main_form.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using resources::FormObject;

// Covers four property kinds: integer, boolean, text and binary. Each call builds an equal tree,
// so a test can compare a parsed result with a fresh one.
FormObject SampleForm() {
  FormObject close{"TImgBtn", "CloseBtn"};
  close.Set("Left", std::int64_t{792}).Set("Top", std::int64_t{49}).Set("AutoSize", true);
  close.Set("UpPict", resources::FormBinary{0x89, 'P', 'N', 'G'});
  FormObject status{"TLabel", "lblStatus"};
  status.Set("Caption", std::string("Loading...")).Set("Tag", std::int64_t{1});
  status.Set("Color", std::int64_t{-1});
  FormObject form{"TMainForm", "MainForm"};
  form.Set("Caption", std::string("Vantorel")).Set("ClientWidth", std::int64_t{860});
  form.Add(close).Add(status);
  return form;
}

TEST(FormData, WritesTheDocumentedLayout) {
  FormObject form{"TForm", "F"};
  form.Set("Width", std::int64_t{860});
  // After the magic come version 1, length-prefixed class and form names and a two-byte property
  // count. Width has kind 1 and an eight-byte little-endian value: 860 is 0x35c, stored as 5c 03
  // and six zeros. The last two zeros are the child count.
  const Bytes expected = {'V', 'F',  'R', 'M', 1, 0, 5,   'T', 'F', 'o', 'r',
                          'm', 1,    'F', 1,   0, 5, 'W', 'i', 'd', 't', 'h',
                          1,   0x5c, 3,   0,   0, 0, 0,   0,   0,   0,   0};
  EXPECT_EQ(resources::SerializeFormData(form), expected);
}

TEST(FormData, ReadsBackWhatWasWrittenWithTypedLookups) {
  std::optional<FormObject> form =
      resources::ParseFormData(resources::SerializeFormData(SampleForm()));
  ASSERT_TRUE(form);
  EXPECT_EQ(*form, SampleForm());
  const FormObject* close = form->Child("CloseBtn");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->className, "TImgBtn");
  EXPECT_EQ(close->Integer("Left"), 792);
  EXPECT_EQ(close->Boolean("AutoSize"), true);
  EXPECT_EQ(close->Binary("UpPict")->size(), 4u);
  EXPECT_FALSE(close->Text("Left"));  // another kind
  EXPECT_FALSE(close->Integer("Width"));
  EXPECT_EQ(form->Child("lblStatus")->Integer("Color"), -1);
  EXPECT_EQ(form->Child("lblStatus")->Text("Caption"), "Loading...");
  EXPECT_EQ(form->Child("nothing"), nullptr);
}

TEST(FormData, EveryTruncationAndTrailingByteIsRefused) {
  const Bytes good = resources::SerializeFormData(SampleForm());
  // Stops one byte short of the full size, so each proper prefix must fail, the empty one
  // included.
  for (std::size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(resources::ParseFormData(std::span(good).first(size))) << size;
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_FALSE(resources::ParseFormData(longer));
}

TEST(FormData, BrokenRulesAreRefused) {
  FormObject form{"TForm", "F"};
  form.Set("B", true);
  const Bytes good = resources::SerializeFormData(form);  // ... 1 'B' kind=2 value=1, 0 0
  ASSERT_TRUE(resources::ParseFormData(good));
  auto with = [&](std::size_t at, std::uint8_t byte) {
    Bytes changed = good;
    changed[at] = byte;
    return changed;
  };
  // Four bytes from the end lies the kind, followed by the value and the two-byte child count.
  const std::size_t kind = good.size() - 4;
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"magic", with(0, 'X')},          {"version 2", with(4, 2)},
      {"unknown kind", with(kind, 9)},  {"boolean 2", with(kind + 1, 2)},
      {"empty class name", with(6, 0)}, {"control character in a name", with(7, 0x07)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(resources::ParseFormData(bytes)) << name;
}

TEST(FormData, NestingIsBounded) {
  // Wraps from the inside out; depth 3 wraps the innermost panel twice.
  auto nested = [](int depth) {
    FormObject inner{"TPanel", "P"};
    for (int i = 1; i < depth; ++i) {
      FormObject outer{"TPanel", "P"};
      outer.Add(std::move(inner));
      inner = std::move(outer);
    }
    return inner;
  };
  EXPECT_TRUE(
      resources::ParseFormData(resources::SerializeFormData(nested(resources::kMaxFormDepth))));
  // The writer refuses this depth itself, so the parser's own limit needs the hand-made streams
  // below.
  EXPECT_THROW((void)resources::SerializeFormData(nested(resources::kMaxFormDepth + 1)),
               std::length_error);

  // Hand-made streams: each level is class "T", name "P", no properties, one child but the last.
  auto stream = [](int depth) {
    Bytes bytes = {'V', 'F', 'R', 'M', 1, 0};
    for (int i = 1; i <= depth; ++i)
      bytes.insert(bytes.end(), {1, 'T', 1, 'P', 0, 0, static_cast<std::uint8_t>(i < depth), 0});
    return bytes;
  };
  EXPECT_TRUE(resources::ParseFormData(stream(resources::kMaxFormDepth)));
  EXPECT_FALSE(resources::ParseFormData(stream(resources::kMaxFormDepth + 1)));
}

TEST(MainForm, LayoutIsStoredWithItsControlsInFormOrder) {
  std::optional<FormObject> form =
      resources::ParseFormData(resources::SerializeFormData(resources::MainFormLayout()));
  ASSERT_TRUE(form);
  EXPECT_EQ(*form, resources::MainFormLayout());
  // Vector equality also checks order and count, so a control moved, added or renamed in
  // MainFormLayout needs the same change here.
  std::vector<std::string> names;
  for (const FormObject& control : form->children) names.push_back(control.name);
  const std::vector<std::string> expected = {
      "background",    "file_progress", "CloseBtn",       "total_progress", "MinBtn",
      "ForumBtn",      "FbBtn",         "downloadStatus", "StartBtn",       "FullCheckBtn",
      "lblStatus",     "engBtn",        "secondlangBtn",  "speedStatus",    "fileProgress",
      "totalProgress", "WebsiteBtn",    "AccountBtn",     "DiscordBtn",     "CancelBtn",
      "Panel1"};
  EXPECT_EQ(names, expected);
}

}  // namespace
