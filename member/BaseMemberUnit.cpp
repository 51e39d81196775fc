/*
 * Holds the process-wide member-card device pointer, null until something sets it.
 */
#include "member/BaseMemberUnit.h"

TBaseMember* MemberDevice = nullptr;
