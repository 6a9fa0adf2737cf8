// What each terminal pane holds at start and after "Clear".
#ifndef TALVOREN_PANE_TEXTS_H
#define TALVOREN_PANE_TEXTS_H

#include <QLatin1String>

namespace PaneText {
inline constexpr QLatin1String Term{" > "};
inline constexpr QLatin1String Out{"TX > "};
inline constexpr QLatin1String In{"RX > "};
} // namespace PaneText

#endif
