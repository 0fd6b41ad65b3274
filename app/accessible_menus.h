// Popup menus in the accessibility tree. A menu is a window of its own, and
// the tree runs from the application through its windows, leaving popups
// out: a screen reader walking a window never finds the menus it opens, nor
// their items. A window marked here lists the menus it owns (its direct
// QMenu children) after its own children, as a menu bar lists its menus; a
// menu's interface names that window as its parent, so the tree holds
// together both ways.
#pragma once

class QWidget;

// Call in the window's constructor, before its first child is made.
void ExposeOwnedMenus(QWidget& window);
