#pragma once
// The bench's import unit: the encoder functions Cardbench calls, linked by
// name when the program loads (a missing library or function stops it from
// starting). OpenPort, Buzzer, RoomCard, ReadCard and LogoutCard come from
// RFL32, ReadCardData from Project2.

#include <Project2.h>
#include <RFL32.h>
