// Linked against zlib's import library on purpose: the import check must refuse it.
#include <zlib.h>

#include <cstdio>

int main() {
  return std::puts(zlibVersion()) < 0;
}
