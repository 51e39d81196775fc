#pragma once
// Which interface kind this server runs: 1 door-lock, 2 police, 3 member
// card. Set once before the listener starts, only read afterwards.

#include <QString>

enum : int { DoorlockMode = 1, PoliceMode = 2, MemberMode = 3 };

extern int InterfaceMode;

// The application and window title of a kind; empty for an unknown kind.
QString InterfaceTitle(int mode);
