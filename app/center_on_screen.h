// Where a window first appears: the middle of the primary screen's free area.
#pragma once

class QWidget;

void CenterOnScreen(QWidget& window);
