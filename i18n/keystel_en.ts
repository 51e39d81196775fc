<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TAboutForm</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>澄枢Ovira接口</source>
        <translation>Chengshu Ovira Interface</translation>
    </message>
    <message>
        <source>版本</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Copyright © 2026 澄枢 Ovira. 保留所有权利。</source>
        <translation>Copyright © 2026 Chengshu Ovira. All rights reserved.</translation>
    </message>
    <message>
        <source>澄枢科技有限公司</source>
        <translation>Chengshu Technology Co., Ltd.</translation>
    </message>
    <message>
        <source>确定(&amp;O)</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>关于 %1</source>
        <translation>About %1</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>TChangePasswordForm</name>
    <message>
        <source>更改管理员密码</source>
        <translation>Change Administrator Password</translation>
    </message>
    <message>
        <source>新密码：</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>新密码确认：</source>
        <translation>Confirm new password:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>您两次输入的密码不一致，请重新输入！</source>
        <translation>The two passwords you entered differ. Please enter them again.</translation>
    </message>
    <message>
        <source>管理员密码更改成功！</source>
        <translation>The administrator password has been changed.</translation>
    </message>
</context>
<context>
    <name>TCheckPasswordForm</name>
    <message>
        <source>请输入管理员密码</source>
        <translation>Enter the Administrator Password</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>密码错误 ！</source>
        <translation>Wrong password!</translation>
    </message>
</context>
<context>
    <name>TDoorlockTestForm</name>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open Port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close Port</translation>
    </message>
    <message>
        <source>楼号:</source>
        <translation>Building:</translation>
    </message>
    <message>
        <source>楼层:</source>
        <translation>Floor:</translation>
    </message>
    <message>
        <source>房号:</source>
        <translation>Room:</translation>
    </message>
    <message>
        <source>起始时间：</source>
        <translation>Valid from:</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>写卡</source>
        <translation>Write Card</translation>
    </message>
    <message>
        <source>卡号</source>
        <translation>Card No.</translation>
    </message>
    <message>
        <source>读卡</source>
        <translation>Read Card</translation>
    </message>
    <message>
        <source>销卡</source>
        <translation>Cancel Card</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>接口函数</source>
        <translation>Interface Functions</translation>
    </message>
    <message>
        <source>发卡接口函数</source>
        <translation>Card Issuing Functions</translation>
    </message>
    <message>
        <source>发卡信息</source>
        <translation>Card Details</translation>
    </message>
    <message>
        <source>酒店标识：</source>
        <translation>Hotel ID:</translation>
    </message>
    <message>
        <source>楼      号：</source>
        <translation>Building:</translation>
    </message>
    <message>
        <source>层      号：</source>
        <translation>Floor:</translation>
    </message>
    <message>
        <source>房间编号：</source>
        <translation>Room No.:</translation>
    </message>
    <message>
        <source>客人代号：</source>
        <translation>Guest code:</translation>
    </message>
    <message>
        <source>代理商代号：</source>
        <translation>Agent code:</translation>
    </message>
    <message>
        <source>退房时间：</source>
        <translation>Check-out:</translation>
    </message>
    <message>
        <source>能开反锁</source>
        <translation>Opens the deadbolt</translation>
    </message>
    <message>
        <source>卡数据： </source>
        <translation>Card data: </translation>
    </message>
    <message>
        <source>宾客发卡</source>
        <translation>Issue Guest Card</translation>
    </message>
    <message>
        <source>复位</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>读宾客卡</source>
        <translation>Read Guest Card</translation>
    </message>
    <message>
        <source>蜂鸣</source>
        <translation>Beep</translation>
    </message>
    <message>
        <source>注销卡片</source>
        <translation>Cancel Card</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>使用说明</source>
        <translation>Instructions</translation>
    </message>
    <message>
        <source>1,按说明正确填写相应信息是能发卡，关键步聚的一步；</source>
        <translation>1. Filling in the details correctly, as described, is the key step to issuing a card;</translation>
    </message>
    <message>
        <source>2,客人代号，是实现后卡覆盖前卡功能的，一般默认为0即可；</source>
        <translation>2. The guest code lets a later card override an earlier one; the default 0 usually serves;</translation>
    </message>
    <message>
        <source>3,读宾客卡，读出卡的原始数据;</source>
        <translation>3. Read Guest Card reads the card&apos;s raw data;</translation>
    </message>
    <message>
        <source>4，退房时间在2009-2025年之年间，否则将出错;</source>
        <translation>4. The check-out time must lie between 2009 and 2025, or an error follows;</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>楼栋号不在范围内</source>
        <translation>The building number is out of range</translation>
    </message>
    <message>
        <source>楼层号不在范围内</source>
        <translation>The floor number is out of range</translation>
    </message>
    <message>
        <source>代理商代号不在范围内</source>
        <translation>The agent code is out of range</translation>
    </message>
    <message>
        <source>房间号不在范围内</source>
        <translation>The room number is out of range</translation>
    </message>
    <message>
        <source>时间不对</source>
        <translation>The time is wrong</translation>
    </message>
    <message>
        <source>时间过期</source>
        <translation>The time has expired</translation>
    </message>
    <message>
        <source>发卡失败</source>
        <translation>Issuing the card failed</translation>
    </message>
    <message>
        <source>发卡成功！</source>
        <translation>Card issued!</translation>
    </message>
    <message>
        <source>恭喜</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>读卡失败此卡不是宾卡</source>
        <translation>Reading failed: this is not a guest card</translation>
    </message>
    <message>
        <source>发卡器中没有有效的卡</source>
        <translation>There is no valid card on the encoder</translation>
    </message>
    <message>
        <source>注销卡片失败</source>
        <translation>Cancelling the card failed</translation>
    </message>
    <message>
        <source>注销卡片成功！</source>
        <translation>Card cancelled!</translation>
    </message>
</context>
<context>
    <name>TInterfaceKind</name>
    <message>
        <source>澄枢Ovira门锁接口</source>
        <translation>Chengshu Ovira Door-Lock Interface</translation>
    </message>
    <message>
        <source>澄枢Ovira公安接口</source>
        <translation>Chengshu Ovira Police Interface</translation>
    </message>
    <message>
        <source>澄枢Ovira会员卡接口</source>
        <translation>Chengshu Ovira Member-Card Interface</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>澄枢ovira公安接口</source>
        <translation>Chengshu Ovira Police Interface</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>工具(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>退出(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>选项(&amp;O)...</source>
        <translation>&amp;Options...</translation>
    </message>
    <message>
        <source>测试(&amp;T)</source>
        <translation>&amp;Test</translation>
    </message>
    <message>
        <source>更改管理员密码(&amp;C)</source>
        <translation>&amp;Change Administrator Password</translation>
    </message>
    <message>
        <source>关于(&amp;A)...</source>
        <translation>&amp;About...</translation>
    </message>
</context>
<context>
    <name>TMemberTestForm</name>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open Port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close Port</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>酒店会员卡</source>
        <translation>Hotel member card</translation>
    </message>
    <message>
        <source>澄枢联盟卡</source>
        <translation>Chengshu alliance card</translation>
    </message>
    <message>
        <source>卡号</source>
        <translation>Card No.</translation>
    </message>
    <message>
        <source>密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>读卡</source>
        <translation>Read Card</translation>
    </message>
    <message>
        <source>写卡</source>
        <translation>Write Card</translation>
    </message>
</context>
<context>
    <name>TOptionForm</name>
    <message>
        <source>V9RFL32(USB)门锁接口配置</source>
        <translation>V9RFL32 (USB) Door-Lock Settings</translation>
    </message>
    <message>
        <source>端    口：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>酒店标识：</source>
        <translation>Hotel ID:</translation>
    </message>
    <message>
        <source>开反锁</source>
        <translation>Opens the deadbolt</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请重新启动程序,以启用设置的参数！</source>
        <translation>Restart the program for the settings to take effect!</translation>
    </message>
</context>
</TS>
