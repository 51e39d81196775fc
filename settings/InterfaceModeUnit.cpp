#include "settings/InterfaceModeUnit.h"

int InterfaceMode = 0;

QString InterfaceTitle(int mode)
{
    switch (mode) {
    case DoorlockMode: return QStringLiteral("澄枢Ovira门锁接口");
    case PoliceMode: return QStringLiteral("澄枢Ovira公安接口");
    case MemberMode: return QStringLiteral("澄枢Ovira会员卡接口");
    default: return QString();
    }
}
