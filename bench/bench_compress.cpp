// One file compressed by publish's CompressFile, as a plain stream on one thread (how every
// file was compressed before chunking) or chunked on every core; prints the wall seconds.
// bench/chunked_publish.sh runs it beside `publish` for the serial baseline.
#include <chrono>
#include <cstdio>
#include <string>

#include "publisher/file_compressor.h"
#include "publisher/publish_error.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[1]) != "serial" && std::string(argv[1]) != "chunked")) {
    std::fprintf(stderr, "usage: bench_compress serial|chunked SOURCE TARGET\n");
    return 2;
  }
  publisher::CompressSettings settings;
  settings.chunked = std::string(argv[1]) == "chunked";
  try {
    const auto start = std::chrono::steady_clock::now();
    const publisher::CompressedFile result =
        publisher::CompressFile(argv[2], argv[3], nullptr, settings);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.2f s, %lld bytes in, %lld bytes out\n", took.count(),
                static_cast<long long>(result.sourceSize),
                static_cast<long long>(result.compressedSize));
  } catch (const publisher::PublishError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
