#pragma once
// Puts the app's look on a QApplication: the theme's palette, the Roboto font and the
// kit's style for the toolkit's own parts (KitStyle); the Material icon fonts load on
// their first use. The host calls it at start-up and GUI tests call it so their
// screenshots look like the app.
class QApplication;

namespace tankora::style {

void apply(QApplication& app);

}  // namespace tankora::style
