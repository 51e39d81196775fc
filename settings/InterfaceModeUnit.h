#pragma once
// Which interface kind this server runs: 1 door-lock, 2 police, 3 member
// card. Set once by the start-up wiring before the listener starts, only read
// afterwards. What each kind shows and serves is in server/InterfaceKindUnit.

enum : int { DoorlockMode = 1, PoliceMode = 2, MemberMode = 3 };

extern int InterfaceMode;
