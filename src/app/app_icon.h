#pragma once
// The program's window icon: the app's logo, white on a navy tile with rounded corners
// (as in the sidebar's brand row), so it reads on light and dark panels alike. Painted
// at the sizes a desktop asks for, from the taskbar's 16 to the switcher's 256.
#include <QByteArray>
#include <QIcon>

class QGuiApplication;

namespace tankora::app {

// The sizes painted, in pixels.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QIcon windowIcon();
// windowIcon() as a Windows icon file: one 32-bit image per size, each stored as PNG
// (which Windows reads in icon files since Vista). The Windows build's resource script
// takes it as icon 101 (src/host/win/tankora.ico, written by the program tankora-icon).
QByteArray windowIconFile();
// Makes windowIcon() the icon of every window of `app`.
void setWindowIcon(QGuiApplication& app);

}  // namespace tankora::app
