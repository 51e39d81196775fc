/*
 * Holds the interface kind: zero until start-up sets one of the mode constants.
 */
#include "settings/InterfaceModeUnit.h"

int InterfaceMode = 0;
