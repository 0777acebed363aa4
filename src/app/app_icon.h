#pragma once
// The program's window icon: the app's logo, white on a navy tile with rounded corners
// (as in the sidebar's brand row), so it reads on light and dark panels alike. Painted
// at the sizes a desktop asks for, from the taskbar's 16 to the switcher's 256.
#include <QIcon>

class QGuiApplication;

namespace tankora::app {

// The sizes painted, in pixels.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QIcon windowIcon();
// Makes windowIcon() the icon of every window of `app`.
void setWindowIcon(QGuiApplication& app);

}  // namespace tankora::app
