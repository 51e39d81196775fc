/*
 * Holds one static row per interface kind and looks rows up by mode. The pointer returned refers
 * into that table, so it stays valid for the life of the program. Titles are stored as source text
 * marked with QT_TRANSLATE_NOOP and are translated only when shown, using the language in force at
 * that moment.
 */
#include "service/InterfaceKindUnit.h"

#include "doorlock/DoorlockMessageHandlerUnit.h"

#include <QCoreApplication>

#include <array>

namespace {

const std::array<TInterfaceKind, 3> Kinds = {{
    {DoorlockMode, QString::fromUtf8(QT_TRANSLATE_NOOP("TInterfaceKind", "澄枢Ovira门锁接口")), QStringLiteral("门锁接口监听服务器已经启动..."),
     &TSysOption::DoorlockPortNo, QString::fromUtf8(QT_TRANSLATE_NOOP("TInterfaceKind", "澄枢Ovira门锁接口")),
     [](const TServerObjects& o) -> std::unique_ptr<TMessageHandler> {
         // These lambdas capture nothing, so they convert to the plain function pointers the
         // struct holds. Each call makes a new handler from the objects' context.
         return std::make_unique<TDoorlockMessageHandler>(o.DoorlockContext());
     },
     [](const TServerObjects& o) { return o.Doorlock != nullptr; }},
    {PoliceMode, QString::fromUtf8(QT_TRANSLATE_NOOP("TInterfaceKind", "澄枢Ovira公安接口")), QStringLiteral("公安接口监听服务器已经启动..."),
     &TSysOption::PolicePortNo, QString::fromUtf8(QT_TRANSLATE_NOOP("TInterfaceKind", "澄枢Ovira公安接口")),
     [](const TServerObjects& o) -> std::unique_ptr<TMessageHandler> {
         return std::make_unique<TPoliceMessageHandler>(o.PoliceContext());
     },
     [](const TServerObjects& o) { return o.Police != nullptr; }},
    // The member-card kind's About keeps its designed texts.
    {MemberMode, QString::fromUtf8(QT_TRANSLATE_NOOP("TInterfaceKind", "澄枢Ovira会员卡接口")), QStringLiteral("会员卡接口监听服务器已经启动..."),
     &TSysOption::MemberPortNo, QString(),
     [](const TServerObjects& o) -> std::unique_ptr<TMessageHandler> {
         return std::make_unique<TMemberMessageHandler>(o.MemberContext());
     },
     [](const TServerObjects& o) { return o.Member != nullptr; }},
}};

} // namespace

const TInterfaceKind* FindInterfaceKind(int mode)
{
    for (const TInterfaceKind& kind : Kinds) {
        // This is a linear search; an unknown mode, zero included, returns null.
        if (kind.Mode == mode) return &kind;
    }
    return nullptr;
}

QString TInterfaceKind::ShownTitle() const
{
    return QCoreApplication::translate("TInterfaceKind", Title.toUtf8().constData());
}

QString TInterfaceKind::ShownAboutTitle() const
{
    // An empty AboutTitle, as in the member row, stays empty instead of being looked up.
    return AboutTitle.isEmpty() ? QString() : QCoreApplication::translate("TInterfaceKind", AboutTitle.toUtf8().constData());
}
