<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CardbenchMain</name>
    <message>
        <source>没有找到显示器: Cardbench 在屏幕外运行。</source>
        <translation>No display found: Cardbench runs offscreen.</translation>
    </message>
</context>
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
        <translation>Copyright © 2026 Chengshu Ovira.</translation>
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
        <translation>Bldg:</translation>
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
        <translation>Card:</translation>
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
    <name>TEncoderSimTool</name>
    <message>
        <source>用法: keystel-encoder-sim 动作 [参数]
操作 Keystel 和 Cardbench 所驱动的模拟发卡器。
状态文件: 设置了 $ENCODER_SIM_STATE 时用它,否则用软件包中服务的文件,
再否则用本程序旁的 encoder-sim.state
(现在是 %1)。

  place [UID]     在发卡器上放一张空白卡,替换其上已有的卡
                  (UID: 8 位十六进制数字,即卡号;省略时随机)
  remove          从发卡器上拿走卡
  show            以 key=value 行打印状态: 设备、卡、数据块、状态、
                  蜂鸣次数、写入卡中的内容、强制的故障
  unplug, plug    断开或连接设备(断开时每个调用都失败)
  fail OP [CODE]  让 OP 返回 CODE(默认 5),直到修复;
                  OP 为 open、roomcard、readcard、logout 或 readdata(open 失败时
                  每个卡调用也失败,如同端口未打开);或
  fail verify     让写入落卡时损坏,而 RoomCard 和 LogoutCard 仍
                  返回 0,因此读回的卡与写入的不同
  heal [OP]       清除 OP(或 verify)的强制故障,或清除全部
  log             打印记录下的库调用,最早的在前
  reset           重新开始: 已连接、无卡、无故障、日志为空
  --help          本说明
</source>
        <translation>Usage: keystel-encoder-sim VERB [ARGUMENTS]
Works the simulated card encoder that Keystel and Cardbench drive.
State file: $ENCODER_SIM_STATE when set, else the service&apos;s file in the package,
else encoder-sim.state beside this program
(now %1).

  place [UID]     put a blank card on the encoder, replacing any card there
                  (UID: 8 hexadecimal digits, the card number; random if omitted)
  remove          take the card off the encoder
  show            print the state as key=value lines: device, card, block, status,
                  beeps, what was written to the card, forced faults
  unplug, plug    disconnect or connect the device (unplugged, every call fails)
  fail OP [CODE]  make OP answer CODE (default 5) until healed;
                  OP is open, roomcard, readcard, logout or readdata (a failed
                  open fails every card call too, as a port not opened would); or
  fail verify     make writes land corrupted while RoomCard and LogoutCard still
                  answer 0, so reading the card back differs
  heal [OP]       clear the forced fault of OP (or verify), or all of them
  log             print the recorded library calls, oldest first
  reset           start afresh: plugged, no card, no faults, empty log
  --help          this text
</translation>
    </message>
    <message>
        <source>试试 &apos;keystel-encoder-sim --help&apos;。</source>
        <translation>Try &apos;keystel-encoder-sim --help&apos;.</translation>
    </message>
    <message>
        <source>未知的 OP &apos;%1&apos;(open、roomcard、readcard、logout、readdata、verify)</source>
        <translation>unknown OP &apos;%1&apos; (open, roomcard, readcard, logout, readdata, verify)</translation>
    </message>
    <message>
        <source>&apos;keystel-encoder-sim reset&apos; 会换上一个新设备</source>
        <translation>&apos;keystel-encoder-sim reset&apos; starts a new device</translation>
    </message>
    <message>
        <source>fail 需要 OP,至多再加一个 CODE</source>
        <translation>fail needs OP and at most a CODE</translation>
    </message>
    <message>
        <source>fail verify 不带 CODE</source>
        <translation>fail verify takes no CODE</translation>
    </message>
    <message>
        <source>写入现在落卡时损坏,直到修复</source>
        <translation>writes now land corrupted until healed</translation>
    </message>
    <message>
        <source>CODE &apos;%1&apos; 不是失败的结果(应为非零且不为 1 的 16 位整数)</source>
        <translation>CODE &apos;%1&apos; is not a failing result (a non-zero 16-bit integer, not 1)</translation>
    </message>
    <message>
        <source>CODE &apos;%1&apos; 不是失败的结果(应为非零的 16 位整数)</source>
        <translation>CODE &apos;%1&apos; is not a failing result (a non-zero 16-bit integer)</translation>
    </message>
    <message>
        <source>%1 现在返回 %2,直到修复</source>
        <translation>%1 now answers %2 until healed</translation>
    </message>
    <message>
        <source>heal 至多带一个 OP</source>
        <translation>heal takes at most one OP</translation>
    </message>
    <message>
        <source>所有强制的故障已清除</source>
        <translation>every forced fault healed</translation>
    </message>
    <message>
        <source>%1 已修复</source>
        <translation>%1 healed</translation>
    </message>
    <message>
        <source>place 至多带一个 UID</source>
        <translation>place takes at most one UID</translation>
    </message>
    <message>
        <source>UID &apos;%1&apos; 不是 8 位十六进制数字</source>
        <translation>UID &apos;%1&apos; is not 8 hexadecimal digits</translation>
    </message>
    <message>
        <source>空白卡 %1 已放到发卡器上</source>
        <translation>blank card %1 placed on the encoder</translation>
    </message>
    <message>
        <source>%1 不带参数</source>
        <translation>%1 takes no arguments</translation>
    </message>
    <message>
        <source>发卡器上没有卡</source>
        <translation>no card on the encoder</translation>
    </message>
    <message>
        <source>卡 %1 已从发卡器上拿走</source>
        <translation>card %1 taken off the encoder</translation>
    </message>
    <message>
        <source>设备已连接</source>
        <translation>device plugged in</translation>
    </message>
    <message>
        <source>设备已断开: 连接之前每个调用都失败</source>
        <translation>device unplugged: every call fails until plugged</translation>
    </message>
    <message>
        <source>设备已重置: 已连接、无卡、无故障、日志为空</source>
        <translation>device reset: plugged in, no card, no faults, empty log</translation>
    </message>
    <message>
        <source>未知的动作 &apos;%1&apos;</source>
        <translation>unknown verb &apos;%1&apos;</translation>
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
        <translation>V9RFL32 (USB) Settings</translation>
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
<context>
    <name>TPmsClient</name>
    <message>
        <source>无法解析 %1: %2</source>
        <translation>cannot resolve %1: %2</translation>
    </message>
    <message>
        <source>无法连接到 %1:%2</source>
        <translation>cannot connect to %1:%2</translation>
    </message>
    <message>
        <source>连接 %1:%2 超时</source>
        <translation>timed out connecting to %1:%2</translation>
    </message>
    <message>
        <source>XML 请求中不能发送控制字符</source>
        <translation>a control character cannot be sent in an XML request</translation>
    </message>
    <message>
        <source>发送请求超时</source>
        <translation>timed out sending the request</translation>
    </message>
    <message>
        <source>无法发送请求</source>
        <translation>cannot send the request</translation>
    </message>
    <message>
        <source>%1 秒内没有应答</source>
        <translation>no answer within %1 s</translation>
    </message>
    <message>
        <source>应答到来之前连接已断开</source>
        <translation>connection lost before an answer</translation>
    </message>
    <message>
        <source>服务器未应答就关闭了连接</source>
        <translation>the server closed the connection without an answer</translation>
    </message>
</context>
<context>
    <name>TPmsTool</name>
    <message>
        <source>用法: keystel-pms [--host H] [--port P] [--timeout S] 动作 [选项]

像酒店的 PMS 那样向 Keystel 发送一个请求(XML 文本和一个零字节,经 TCP),
打印应答;发卡或读卡成功时,最后一行单独打印卡号。

连接:
  --host H          服务器地址(默认 127.0.0.1)
  --port P          服务器端口(默认 8886,门锁端口)
  --timeout S       整个交换允许的秒数(默认 30)

动作:
  issue             &quot;IssueCard&quot;: 为房间写一张宾客卡
      --building B      楼号(必填)
      --floor F         楼层号(必填)
      --room R          房号(必填)
      --guest NAME      宾客姓名(默认为空)
      --register-id ID  本次入住在 PMS 中的登记号(默认为空)
      --checkin-date D  yyyy-MM-dd(默认今天)
      --checkin-time T  hh:mm[:ss](默认现在)
      --checkout-date D yyyy-MM-dd(默认明天)
      --checkout-time T hh:mm[:ss](默认 12:00:00)
      --copy            复制房间现有的卡(默认写新卡)
  read              &quot;ReadCard&quot;: 读取放在发卡器上的卡
  erase             &quot;EraseCard&quot;: 注销放在发卡器上的卡
  member-write      &quot;WriteMemberCard&quot;(会员卡接口,端口 8883)
      --card N          卡号(必填)
      --text2 T, --text3 T, --text4 T   给设备的其他文本(默认为空)
      --channel C       -1 酒店会员卡,11 联盟卡(默认不发送,即 -1)
  member-read       &quot;ReadMemberCard&quot;(会员卡接口,端口 8883)
      --flag N          给设备的标志,1 或 0(默认 0)
      --channel C       同 member-write
  police            向公安接口(端口 8885)查询其宾客记录
  send FILE         原样发送文件中的字节(末尾加一个零字节)

退出状态: 0 应答 &quot;200&quot;(或公安接口的应答),1 应答 &quot;500&quot;,
2 无应答、超时、连接错误或用法错误。

示例:
  keystel-pms issue --building 01 --floor 02 --room 03 --guest &quot;Li Si&quot; \
      --checkout-date 2026-12-20 --checkout-time 12:00
  keystel-pms read
  keystel-pms erase
  keystel-pms --host 192.0.2.10 --timeout 10 send request.xml
</source>
        <translation>Usage: keystel-pms [--host H] [--port P] [--timeout S] VERB [OPTIONS]

Sends one request to Keystel as a hotel&apos;s PMS does (the XML text and one zero
byte over TCP), prints the answer and, for a good issue or read, the card
number alone on the last line.

Connection:
  --host H          server address (default 127.0.0.1)
  --port P          server port (default 8886, the door-lock port)
  --timeout S       seconds allowed for the whole exchange (default 30)

Verbs:
  issue             &quot;IssueCard&quot;: write a guest card for a room
      --building B      building code (required)
      --floor F         floor code (required)
      --room R          room number (required)
      --guest NAME      guest name (default empty)
      --register-id ID  the stay&apos;s registration id in the PMS (default empty)
      --checkin-date D  yyyy-MM-dd (default today)
      --checkin-time T  hh:mm[:ss] (default now)
      --checkout-date D yyyy-MM-dd (default tomorrow)
      --checkout-time T hh:mm[:ss] (default 12:00:00)
      --copy            a copy of the room&apos;s current card (default a new card)
  read              &quot;ReadCard&quot;: read the card lying on the encoder
  erase             &quot;EraseCard&quot;: cancel the card lying on the encoder
  member-write      &quot;WriteMemberCard&quot; (member-card interface, port 8883)
      --card N          card number (required)
      --text2 T, --text3 T, --text4 T   further texts for the device (default empty)
      --channel C       -1 hotel member card, 11 alliance card (default: not sent, -1)
  member-read       &quot;ReadMemberCard&quot; (member-card interface, port 8883)
      --flag N          flag for the device, 1 or 0 (default 0)
      --channel C       as for member-write
  police            ask the police interface (port 8885) for its guest record
  send FILE         send the file&apos;s bytes as they are (a zero byte is added)

Exit status: 0 answer &quot;200&quot; (or a police answer), 1 answer &quot;500&quot;,
2 no answer, a timeout, a connection error or a usage error.

Examples:
  keystel-pms issue --building 01 --floor 02 --room 03 --guest &quot;Li Si&quot; \
      --checkout-date 2026-12-20 --checkout-time 12:00
  keystel-pms read
  keystel-pms erase
  keystel-pms --host 192.0.2.10 --timeout 10 send request.xml
</translation>
    </message>
    <message>
        <source>--%1 为必填项</source>
        <translation>--%1 is required</translation>
    </message>
    <message>
        <source>未知选项: %1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>%1 缺少取值</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>%1 不取值</source>
        <translation>%1 takes no value</translation>
    </message>
    <message>
        <source>--%1 &apos;%2&apos; 不是日期(yyyy-MM-dd)</source>
        <translation>--%1 &apos;%2&apos; is not a date (yyyy-MM-dd)</translation>
    </message>
    <message>
        <source>--%1 &apos;%2&apos; 不是时间(hh:mm 或 hh:mm:ss)</source>
        <translation>--%1 &apos;%2&apos; is not a time (hh:mm or hh:mm:ss)</translation>
    </message>
    <message>
        <source>--%1 &apos;%2&apos; 不是整数</source>
        <translation>--%1 &apos;%2&apos; is not a whole number</translation>
    </message>
    <message>
        <source>--%1 不适用于 %2</source>
        <translation>--%1 does not apply to %2</translation>
    </message>
    <message>
        <source>send 需要一个文件</source>
        <translation>send takes one file</translation>
    </message>
    <message>
        <source>多余的参数 &apos;%1&apos;</source>
        <translation>unexpected argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>无法读取 %1: %2</source>
        <translation>cannot read %1: %2</translation>
    </message>
    <message>
        <source>未知的动作 &apos;%1&apos;(见 --help)</source>
        <translation>unknown verb &apos;%1&apos; (see --help)</translation>
    </message>
    <message>
        <source>没有给出动作(见 --help)</source>
        <translation>no verb given (see --help)</translation>
    </message>
    <message>
        <source>--port 必须在 1 到 65535 之间</source>
        <translation>--port must lie between 1 and 65535</translation>
    </message>
    <message>
        <source>--timeout 必须是大于 0 的秒数</source>
        <translation>--timeout must be a number of seconds above 0</translation>
    </message>
    <message>
        <source>应答中没有已知的结果代码</source>
        <translation>the answer carries no known result code</translation>
    </message>
</context>
<context>
    <name>TServerMain</name>
    <message>
        <source>用法: keystel-server [--backup DIR | --dump-settings | --help]</source>
        <translation>Usage: keystel-server [--backup DIR | --dump-settings | --help]</translation>
    </message>
    <message>
        <source>
门锁卡接口服务器,没有窗口:酒店的 PMS 通过它在发卡器上发卡、读卡和注销卡。
设置、发卡登记和每日日志都在数据文件夹中($KEYSTEL_DATA_DIR,现在是 %1)。

  (无参数)          提供服务,直到收到 SIGTERM 或 SIGINT
  --backup DIR      把 Client.mdb 和 Option.ini 备份到 DIR 中的一个新文件夹,然后退出
  --dump-settings   打印启动时会生效的设置(UTF-8 INI 文本),然后退出
  --help            本说明

退出状态: 0 已停止或已完成;78 设置使监听无法启动;2 用法错误;1 其他失败。
</source>
        <translation>
The door-lock card interface server, with no window: through it a hotel&apos;s PMS
issues, reads and cancels guest cards on the encoder. Its settings, card
register and daily log are in the data folder ($KEYSTEL_DATA_DIR; now %1).

  (no option)       serve until SIGTERM or SIGINT
  --backup DIR      back up Client.mdb and Option.ini into a new folder in DIR, then exit
  --dump-settings   print the settings a start would put in force (UTF-8 INI text), then exit
  --help            this text

Exit status: 0 stopped or done; 78 a setting keeps the listener from starting;
2 a usage error; 1 any other failure.
</translation>
    </message>
</context>
</TS>
