/*
 * Holds the table of interface kinds and the lookup over it. Each row ties an InterfaceMode value
 * to its titles, the system setting that holds its port, a factory for its message handler and the
 * functions behind the Options and Test actions. The rows form one constant array, and
 * FindInterfaceKind hands out pointers into it that stay valid for the program's life.
 */
#include "server/InterfaceKindUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "member/MemberTestFormUnit.h"
#include "platform/MessageBox.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "settings/InterfaceModeUnit.h"

#include <array>

namespace {

// One instantiation per handler type gives the plain function pointer a row's MakeHandler field
// needs; each call builds a new handler from the context.
template <typename Handler>
std::unique_ptr<TMessageHandler> Make(const THandlerContext& context)
{
    return std::make_unique<Handler>(context);
}

// The police kind's Test action shows the current guest record as XML, with the kind's title as
// the box's title.
void ShowPoliceGuest(QWidget* window, const TInterfaceKind& kind, const THandlerContext& context)
{
    // With no guest record there is no Guest element: the operator sees the
    // empty answer a PMS would get now.
    const TGuest* guest = context.Police->GetGuest();
    MessageBox::Plain(window, kind.Title,
                      guest ? GuestToXml(*guest) : QStringLiteral("<PoliceResponse></PoliceResponse>"));
}

const std::array<TInterfaceKind, 3> Kinds = {{
    {DoorlockMode, QStringLiteral("澄枢Ovira门锁接口"), QStringLiteral("门锁接口监听服务器已经启动..."),
     &TSysOption::DoorlockPortNo, QStringLiteral("澄枢Ovira门锁接口"), &Make<TDoorlockMessageHandler>,
     [](const THandlerContext& c) { return c.Doorlock != nullptr; },
     [](const THandlerContext& c) { c.Doorlock->ShowOptions(); },
     [](QWidget*, const TInterfaceKind&, const THandlerContext&) { ShowDoorlockTestWindow(); }},
    {PoliceMode, QStringLiteral("澄枢Ovira公安接口"), QStringLiteral("公安接口监听服务器已经启动..."),
     &TSysOption::PolicePortNo, QStringLiteral("澄枢Ovira公安接口"), &Make<TPoliceMessageHandler>,
     [](const THandlerContext& c) { return c.Police != nullptr; },
     [](const THandlerContext& c) { c.Police->ShowOptions(); }, &ShowPoliceGuest},
    // The member-card kind's About keeps its designed texts.
    {MemberMode, QStringLiteral("澄枢Ovira会员卡接口"), QStringLiteral("会员卡接口监听服务器已经启动..."),
     &TSysOption::MemberPortNo, QString(), &Make<TMemberMessageHandler>,
     [](const THandlerContext& c) { return c.Member != nullptr; },
     [](const THandlerContext& c) { c.Member->ShowOptions(); },
     [](QWidget*, const TInterfaceKind&, const THandlerContext&) { ShowMemberTestWindow(); }},
}};

} // namespace

// The first row whose Mode matches is returned; nullptr when no row has that mode.
const TInterfaceKind* FindInterfaceKind(int mode)
{
    for (const TInterfaceKind& kind : Kinds) {
        if (kind.Mode == mode) return &kind;
    }
    return nullptr;
}
