/*
 * Routes the main window's Options and Test actions, by the kind's mode, to the door-lock, police
 * or member object. The door-lock and member tests open their own test windows, while the police
 * test shows the guest record as XML in a plain box titled with the kind's shown title.
 */
#include "window/KindActionsUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberTestFormUnit.h"
#include "platform/MessageBox.h"
#include "police/BasePoliceUnit.h"

void ShowKindOptions(const TInterfaceKind& kind, const TServerObjects& objects)
{
    // A mode outside these three cases shows nothing.
    switch (kind.Mode) {
    case DoorlockMode: objects.Doorlock->ShowOptions(); break;
    case PoliceMode: objects.Police->ShowOptions(); break;
    case MemberMode: objects.Member->ShowOptions(); break;
    }
}

void ShowKindTest(QWidget* window, const TInterfaceKind& kind, const TServerObjects& objects)
{
    switch (kind.Mode) {
    case DoorlockMode: ShowDoorlockTestWindow(objects.DoorlockContext()); break;
    case PoliceMode: {
        // With no guest record there is no Guest element: the operator sees
        // the empty answer a PMS would get now.
        const TGuest* guest = objects.Police->GetGuest();
        MessageBox::Plain(window, kind.ShownTitle(),
                          guest ? GuestToXml(*guest) : QStringLiteral("<PoliceResponse></PoliceResponse>"));
        break;
    }
    case MemberMode: ShowMemberTestWindow(objects.Member); break;
    }
}
