// pack-builder: writes an image pack from numbered PNG files.
//
//   pack-builder OUT INPUT...
//
// Each INPUT is a PNG file named after its image number ("-1.png", "50.png") or a folder whose
// files so named are taken in ascending number order. Images are stored in the order given;
// when a number repeats, the image stored later is the one readers return. Every file must be a
// PNG that decodes. Exit status: 0 written, 1 refused or failed, 2 usage.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/png_image.h"
#include "platform/program_resources.h"
#include "resources/image_pack_format.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxPictureFile = 256ull << 20;

// The image number a file name gives ("-1.png" gives -1); nothing for other names.
std::optional<std::int32_t> NumberOf(const fs::path& file) {
  if (file.extension() != ".png") return std::nullopt;
  const std::string stem = file.stem().string();
  std::int32_t number = 0;
  auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), number);
  if (error != std::errc() || end != stem.data() + stem.size() || stem.empty()) return std::nullopt;
  return number;
}

struct Input {
  std::int32_t number;
  fs::path file;
};

std::vector<Input> Expand(const std::vector<std::string>& inputs) {
  std::vector<Input> files;
  for (const std::string& input : inputs) {
    if (fs::is_directory(input)) {
      std::vector<Input> found;
      for (const fs::directory_entry& entry : fs::directory_iterator(input))
        if (auto number = NumberOf(entry.path()); number && entry.is_regular_file())
          found.push_back({*number, entry.path()});
      std::sort(found.begin(), found.end(),
                [](const Input& a, const Input& b) { return a.number < b.number; });
      files.insert(files.end(), found.begin(), found.end());
    } else if (auto number = NumberOf(input)) {
      files.push_back({*number, input});
    } else {
      throw std::runtime_error(input + ": not a folder nor a file named NUMBER.png");
    }
  }
  if (files.empty()) throw std::runtime_error("no numbered PNG files given");
  return files;
}

int Build(const std::string& out, const std::vector<std::string>& inputs) {
  std::vector<resources::PackImage> images;
  for (const Input& input : Expand(inputs)) {
    resources::PackImage image;
    image.number = input.number;
    if (int error = platform::ReadWholeFile(input.file.string(), kMaxPictureFile, image.png))
      throw std::runtime_error(input.file.string() + ": " + std::strerror(error));
    platform::PngImage check;
    try {
      check.LoadFromMemory(image.png);
    } catch (const std::exception& error) {
      throw std::runtime_error(input.file.string() + ": " + error.what());
    }
    images.push_back(std::move(image));
  }
  std::vector<std::uint8_t> pack = resources::BuildPack(images);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  file.close();
  if (!file) throw std::runtime_error("cannot write " + out);
  std::printf("%s: %zu images, %zu bytes\n", out.c_str(), images.size(), pack.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Declaring the options can throw as well: a failure like the others, not an abort.
  try {
    CLI::App app{"Writes an image pack from numbered PNG files", "pack-builder"};
    std::string out;
    std::vector<std::string> inputs;
    app.add_option("OUT", out, "pack file to write")->required();
    app.add_option("INPUT", inputs, "NUMBER.png files or folders of them")->required();
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      return app.exit(error) == 0 ? 0 : 2;
    }
    return Build(out, inputs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pack-builder: %s\n", error.what());
    return 1;
  }
}
