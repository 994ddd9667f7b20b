# SDL2: the video subsystem on X11 only. Xlib and its extensions are opened at run time (a
# player's desktop may lack Xrandr or XInput2); no audio, Wayland, KMS, OpenGL or input devices
# the window does not use, so the program needs nothing a minimal desktop lacks.
source_package=libsdl2
build() {
  cmake_install -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DSDL_TEST=OFF \
    -DSDL_X11=ON -DSDL_X11_SHARED=ON -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF -DSDL_VULKAN=OFF \
    -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF \
    -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_DBUS=OFF -DSDL_IBUS=OFF -DSDL_FCITX=OFF \
    -DSDL_LIBUDEV=OFF -DSDL_PULSEAUDIO=OFF -DSDL_ALSA=OFF -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF \
    -DSDL_SNDIO=OFF -DSDL_LIBSAMPLERATE=OFF -DSDL_RPATH=OFF
}
