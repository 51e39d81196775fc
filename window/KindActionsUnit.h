#pragma once
// What the main window's Options and Test actions do for each interface
// kind; the caller has checked that the kind's device is there.

#include "service/InterfaceKindUnit.h"

class QWidget;

// The Options action, after the administrator password: the device's own
// settings.
void ShowKindOptions(const TInterfaceKind& kind, const TServerObjects& objects);

// The Test action (no password): the kind's test window, or the police
// device's guest record in a message box.
void ShowKindTest(QWidget* window, const TInterfaceKind& kind, const TServerObjects& objects);
