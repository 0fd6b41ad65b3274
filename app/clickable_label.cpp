/*
 * Emits clicked() for a left release inside; presses not taken go to QLabel.
 */
#include "clickable_label.h"

#include "clicks.h"

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (!clicks::TakePress(event)) QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (clicks::TakeClick(this, event)) emit clicked();
}
