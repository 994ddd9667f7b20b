# pugixml: its CMake project, static.
source_package=pugixml
build() {
  cmake_install -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
}
