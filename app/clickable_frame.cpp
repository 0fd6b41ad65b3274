/*
 * Emits clicked() for a left release inside; presses not taken go to QFrame.
 */
#include "clickable_frame.h"

#include "clicks.h"

void ClickableFrame::mousePressEvent(QMouseEvent* event) {
  if (!clicks::TakePress(event)) QFrame::mousePressEvent(event);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (clicks::TakeClick(this, event)) emit clicked();
}
