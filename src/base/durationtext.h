#pragma once

#include <QString>

// A duration in seconds as the status line and the graph information show it:
// "1дн. 0час. 0мин. 1сек." and the like; "0" for 0, "Некорретное значение" below 0.
QString uptimeText(int seconds);
