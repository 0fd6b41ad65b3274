/*
 * Extends a window's accessibility children with its direct QMenu children. ExposeOwnedMenus sets
 * a dynamic property on the window, and Factory reads it when Qt asks for an interface. The menu
 * list is searched afresh on every call, so menus added or deleted later need no bookkeeping.
 */
#include "accessible_menus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QWidget>

namespace {

constexpr char kOwnsMenus[] = "sorvelaExposesMenus";

class WindowWithMenus : public QAccessibleWidget {
 public:
  explicit WindowWithMenus(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

  int childCount() const override { return QAccessibleWidget::childCount() + static_cast<int>(Menus().size()); }

  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (index < own) return QAccessibleWidget::child(index);
    const QList<QMenu*> menus = Menus();
    return index - own < menus.size() ? QAccessible::queryAccessibleInterface(menus[index - own]) : nullptr;
  }

  // The inverse of child(): with 3 own children, the second menu is at 3 + 1 = 4, and child(4)
  // returns it. A child that is no QMenu casts to null, is not found, and goes to the base class.
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child != nullptr) {
      const qsizetype at = Menus().indexOf(qobject_cast<QMenu*>(child->object()));
      if (at >= 0) return QAccessibleWidget::childCount() + static_cast<int>(at);
    }
    return QAccessibleWidget::indexOfChild(child);
  }

 private:
  QList<QMenu*> Menus() const { return widget()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly); }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
  auto* window = qobject_cast<QWidget*>(object);
  // Asked once per class up the object's chain: answer for its own class.
  if (window == nullptr || !window->property(kOwnsMenus).toBool() ||
      key != QLatin1String(object->metaObject()->className()))
    return nullptr;
  return new WindowWithMenus(window);
}

}  // namespace

void ExposeOwnedMenus(QWidget& window) {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
  window.setProperty(kOwnsMenus, true);
  // An interface made while the window's base class was being built (an
  // active screen reader asks at once) is a plain one: make it again.
  if (QAccessible::isActive()) {
    // Deleting the plain interface drops it from Qt's cache, so the next query reaches Factory
    // with the property already set.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&window);
        made != nullptr && dynamic_cast<WindowWithMenus*>(made) == nullptr)
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}
