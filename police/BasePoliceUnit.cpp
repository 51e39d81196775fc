/*
 * The process-wide police device pointer, starting out null.
 */
#include "police/BasePoliceUnit.h"

TBasePolice* PoliceDevice = nullptr;
