#include "x11window.h"

namespace x11 {
QList<WindowId> topLevelWindows() { return {}; }
bool isVisible(WindowId) { return false; }
qint64 windowProcessId(WindowId) { return 0; }
bool hasParentOrOwner(WindowId) { return false; }
bool isMinimized(WindowId) { return false; }
void showOnTop(WindowId) {}
void restore(WindowId) {}
void activate(WindowId) {}
}  // namespace x11
