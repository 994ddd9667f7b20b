# GoogleTest and GoogleMock: the sources Debian's googletest package ships, static.
binary_package=googletest
source_dir=/usr/src/googletest
build() {
  cmake_install -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}
