// icon-builder: writes the Windows programs' icon file from the launcher icon that
// skin-builder draws (a PNG of 256 × 256 pixels).
//
//   icon-builder PNG_FILE ICO_FILE
//
// The icon holds the picture at 256, 48, 32 and 16 pixels, the smaller ones scaled down from
// it. Exit status: 0 done, 1 failed, 2 usage.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/program_resources.h"
#include "resources/icon_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon-builder PNG_FILE ICO_FILE\n");
    return 2;
  }
  try {
    platform::Bytes png;
    if (int error = platform::ReadWholeFile(argv[1], 16u << 20, png))
      throw std::runtime_error(std::string(argv[1]) + ": " + std::strerror(error));
    platform::PngImage picture;
    picture.LoadFromMemory(png);
    if (picture.Width() != resources::kMaxIconSide || picture.Height() != resources::kMaxIconSide)
      throw std::runtime_error(std::string(argv[1]) + " is not 256 × 256 pixels");
    std::vector<platform::PngImage> pictures = {picture};
    for (std::uint32_t side : {48u, 32u, 16u})
      pictures.push_back(resources::ScaleDown(picture, side));
    const std::vector<std::uint8_t> icon = resources::BuildIconFile(pictures);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(icon.data()),
              static_cast<std::streamsize>(icon.size()));
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "icon-builder: %s\n", error.what());
    return 1;
  }
}
