<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>&amp;Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>No link to the device</source>
        <translation>与设备无通讯</translation>
    </message>
    <message>
        <source>Connecting to the device</source>
        <translation>正在连接设备</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>Alarm: %1</source>
        <translation>告警：%1</translation>
    </message>
    <message>
        <source>Alarm: %1, and %2 more</source>
        <translation>告警：%1，另有 %2 项</translation>
    </message>
    <message>
        <source>Close Kestrava</source>
        <translation>关闭 Kestrava</translation>
    </message>
    <message>
        <source>Quit Kestrava and stop monitoring the device?</source>
        <translation>退出 Kestrava 并停止监控设备？</translation>
    </message>
    <message>
        <source>While Kestrava is not running, no alarm is shown, mailed or sent by SMS, no history is written and no scheduled shutdown, start-up or self-test is carried out.</source>
        <translation>Kestrava 不运行时，不显示告警，不发送告警邮件和短信，不记录历史，也不执行定时关机、开机或自检。</translation>
    </message>
    <message>
        <source>Keep monitoring in the tray</source>
        <translation>在托盘中继续监控</translation>
    </message>
    <message>
        <source>Keep monitoring, minimized</source>
        <translation>最小化并继续监控</translation>
    </message>
    <message>
        <source>Do not ask again until Kestrava ends</source>
        <translation>本次运行期间不再询问</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Configuration File(*.zip)</source>
        <translation>配置文件(*.zip)</translation>
    </message>
    <message>
        <source>Kestrava</source>
        <translation>Kestrava</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Parameter Settings</source>
        <translation>参数设置</translation>
    </message>
    <message>
        <source>These SMS numbers were left out of the imported settings, as a number may not hold &quot;@&quot; or &quot;|&quot;:
%1</source>
        <translation>以下短信号码含有 &quot;@&quot; 或 &quot;|&quot;，未随配置导入：
%1</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>The SMS communication port and the UPS communication port can&apos;t be same !</source>
        <translation>短信端口和设备通讯端口不能一样！</translation>
    </message>
    <message>
        <source>The current configuration will be lost if restore default configuration,confirm to continue?</source>
        <translation>恢复默认配置将丢失当前配置，确认继续吗？</translation>
    </message>
    <message>
        <source>The current configuration will be lost if use this configuration file,confirm to continue?</source>
        <translation>使用此配置文件将丢失当前配置，确认继续吗？</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>时间：</translation>
    </message>
    <message>
        <source>Log Event:</source>
        <translation>事件记录：</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮件</translation>
    </message>
    <message>
        <source>Successfully send email</source>
        <translation>发送邮件成功</translation>
    </message>
    <message>
        <source>It went to the sender address %1.</source>
        <translation>邮件已发往发件人地址 %1。</translation>
    </message>
    <message>
        <source>Send email failed,network error or configure error!</source>
        <translation>发送邮件失败，网络错误或配置错误！</translation>
    </message>
    <message>
        <source>Not saved: %1. The previous settings stay in force.</source>
        <translation>未保存：%1。之前的设置仍然有效。</translation>
    </message>
    <message>
        <source>there are no settings files to save</source>
        <translation>没有可保存的设置文件</translation>
    </message>
    <message>
        <source>The settings were saved to %1.</source>
        <translation>设置已保存到 %1。</translation>
    </message>
    <message>
        <source>The settings were not saved to %1: %2.</source>
        <translation>设置未保存到 %1：%2。</translation>
    </message>
    <message>
        <source>The settings were not imported from %1: %2. The settings are as they were.</source>
        <translation>未能从 %1 导入设置：%2。设置保持不变。</translation>
    </message>
    <message>
        <source>the file could not be read</source>
        <translation>无法读取该文件</translation>
    </message>
    <message>
        <source>it is larger than a settings archive can be</source>
        <translation>文件超过设置存档允许的大小</translation>
    </message>
    <message>
        <source>a file in it would land outside the settings folder, or its name is too long</source>
        <translation>其中的文件会写到设置文件夹之外，或文件名过长</translation>
    </message>
    <message>
        <source>a file in it is a link or another special file, which a settings archive never holds</source>
        <translation>其中的文件是链接或其他特殊文件，设置存档中不会有这类文件</translation>
    </message>
    <message>
        <source>it is not a zip archive, or it is damaged</source>
        <translation>不是 zip 存档，或已损坏</translation>
    </message>
    <message>
        <source>it holds none of the settings files (param.ini, smtprec.db, smsrec.db, schedule.db)</source>
        <translation>其中没有任何设置文件（param.ini、smtprec.db、smsrec.db、schedule.db）</translation>
    </message>
    <message>
        <source>a settings table in it is damaged, or holds something other than its table</source>
        <translation>其中的设置数据表已损坏，或存放的不是它的数据表</translation>
    </message>
    <message>
        <source>another program is using a settings table; try again once it has closed it</source>
        <translation>另一个程序正在使用设置数据表；请在它关闭后重试</translation>
    </message>
    <message>
        <source>the settings folder could not be written</source>
        <translation>无法写入设置文件夹</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>every setting</source>
        <translation>全部设置</translation>
    </message>
    <message>
        <source>The settings file %1 is damaged. These settings could not be read and load as their defaults: %2.</source>
        <translation>设置文件 %1 已损坏。以下设置无法读取，将使用默认值：%2。</translation>
    </message>
    <message>
        <source>The settings file %1 is larger than any settings file: it is set aside as %2, and its settings show their defaults.</source>
        <translation>设置文件 %1 超出了任何设置文件应有的大小：已将其另存为 %2，其设置显示为默认值。</translation>
    </message>
    <message>
        <source>The file could not be set aside: no setting is saved until it is removed.</source>
        <translation>无法将该文件移到一旁：在删除它之前，任何设置都不会被保存。</translation>
    </message>
    <message>
        <source>The file as it was is kept as %1.</source>
        <translation>原文件已保留为 %1。</translation>
    </message>
    <message>
        <source>The file as it is now is kept as %1 when the settings are next saved.</source>
        <translation>下次保存设置时，当前文件将保留为 %1。</translation>
    </message>
    <message>
        <source>System fault</source>
        <translation>系统故障</translation>
    </message>
    <message>
        <source>Rectifier fault</source>
        <translation>整流器故障</translation>
    </message>
    <message>
        <source>Bus fault</source>
        <translation>母线故障</translation>
    </message>
    <message>
        <source>Battery fault</source>
        <translation>电池故障</translation>
    </message>
    <message>
        <source>Inverter fault</source>
        <translation>逆变器故障</translation>
    </message>
    <message>
        <source>Output fault</source>
        <translation>输出故障</translation>
    </message>
    <message>
        <source>Charger fault</source>
        <translation>充电器故障</translation>
    </message>
    <message>
        <source>Fan fault</source>
        <translation>风扇故障</translation>
    </message>
    <message>
        <source>Fuse fault</source>
        <translation>保险丝故障</translation>
    </message>
    <message>
        <source>Over temperature</source>
        <translation>过温</translation>
    </message>
    <message>
        <source>Input fault</source>
        <translation>输入故障</translation>
    </message>
    <message>
        <source>Bypass fault</source>
        <translation>旁路故障</translation>
    </message>
    <message>
        <source>Output overload</source>
        <translation>输出过载</translation>
    </message>
    <message>
        <source>PV input fault</source>
        <translation>光伏输入故障</translation>
    </message>
    <message>
        <source>PV fault</source>
        <translation>光伏故障</translation>
    </message>
    <message>
        <source>Battery voltage low</source>
        <translation>电池电压低</translation>
    </message>
    <message>
        <source>Battery depleted</source>
        <translation>电池耗尽</translation>
    </message>
    <message>
        <source>Output off</source>
        <translation>输出关闭</translation>
    </message>
    <message>
        <source>Device shut down</source>
        <translation>已关机</translation>
    </message>
    <message>
        <source>On bypass</source>
        <translation>旁路供电</translation>
    </message>
    <message>
        <source>On battery</source>
        <translation>电池供电</translation>
    </message>
    <message>
        <source>Closing output</source>
        <translation>正在关闭输出</translation>
    </message>
    <message>
        <source>Shutting down</source>
        <translation>正在关机</translation>
    </message>
    <message>
        <source>Waiting for input</source>
        <translation>等待输入恢复</translation>
    </message>
    <message>
        <source>Delayed shutdown</source>
        <translation>延时关机</translation>
    </message>
    <message>
        <source>Shutdown coming</source>
        <translation>即将关机</translation>
    </message>
    <message>
        <source>Self-test running</source>
        <translation>正在自检</translation>
    </message>
    <message>
        <source>Self-test failed</source>
        <translation>自检失败</translation>
    </message>
    <message>
        <source>Input abnormal</source>
        <translation>输入异常</translation>
    </message>
    <message>
        <source>Input voltage abnormal</source>
        <translation>输入电压异常</translation>
    </message>
    <message>
        <source>Input frequency abnormal</source>
        <translation>输入频率异常</translation>
    </message>
    <message>
        <source>Battery discharge ended</source>
        <translation>电池放电结束</translation>
    </message>
    <message>
        <source>Battery voltage abnormal</source>
        <translation>电池电压异常</translation>
    </message>
    <message>
        <source>Bus voltage high</source>
        <translation>母线电压高</translation>
    </message>
    <message>
        <source>Inverter soft start timeout</source>
        <translation>逆变软启动超时</translation>
    </message>
    <message>
        <source>Inverter over temperature</source>
        <translation>逆变器过温</translation>
    </message>
    <message>
        <source>Inverter voltage high</source>
        <translation>逆变电压高</translation>
    </message>
    <message>
        <source>Inverter voltage low</source>
        <translation>逆变电压低</translation>
    </message>
    <message>
        <source>Output short circuit</source>
        <translation>输出短路</translation>
    </message>
    <message>
        <source>Overload fault</source>
        <translation>过载故障</translation>
    </message>
    <message>
        <source>Overload timeout</source>
        <translation>过载超时</translation>
    </message>
    <message>
        <source>System over temperature</source>
        <translation>系统过温</translation>
    </message>
    <message>
        <source>Output over voltage</source>
        <translation>输出过压</translation>
    </message>
    <message>
        <source>Output over current</source>
        <translation>输出过流</translation>
    </message>
    <message>
        <source>PV voltage low</source>
        <translation>光伏电压低</translation>
    </message>
    <message>
        <source>PV over voltage</source>
        <translation>光伏过压</translation>
    </message>
    <message>
        <source>Reserved alarm 1</source>
        <translation>保留告警 1</translation>
    </message>
    <message>
        <source>Reserved alarm 3</source>
        <translation>保留告警 3</translation>
    </message>
    <message>
        <source>Reserved alarm 5</source>
        <translation>保留告警 5</translation>
    </message>
    <message>
        <source>The settings could not be loaded: %1. Every setting shows its default; the file is kept as it is, and no setting is saved until it can be read.</source>
        <translation>无法载入设置：%1。所有设置均显示默认值；文件保持原样，在能够读取之前不会保存任何设置。</translation>
    </message>
    <message>
        <source>No setting is saved until this is put right: %1.</source>
        <translation>在此问题解决之前不会保存任何设置：%1。</translation>
    </message>
    <message>
        <source>The unsaved changes on these pages are lost: %1.</source>
        <translation>以下页面中未保存的更改将会丢失：%1。</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Not loaded: %1. Its settings show their defaults, and the file is kept as it is.</source>
        <translation>未载入：%1。其设置显示默认值，文件保持原样。</translation>
    </message>
    <message>
        <source>The settings saved last are loaded, but could not be put in place: %1. No setting is saved until they are; the next start puts them in place.</source>
        <translation>已载入最后保存的设置，但无法将其放到位：%1。在放到位之前不会保存任何设置；下次启动时会将其放到位。</translation>
    </message>
    <message>
        <source>Settings saved with %1 were found beside other saved settings and are not loaded.</source>
        <translation>与 %1 一同保存的设置位于其他已保存的设置旁边，未被载入。</translation>
    </message>
    <message>
        <source>Left by a save or an import that did not end, and not put in place: %1. It is kept as it is until it is removed.</source>
        <translation>由未完成的保存或导入留下，未被放到位：%1。在被删除之前保持原样。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>System fault disappear</source>
        <translation>系统故障消失</translation>
    </message>
    <message>
        <source>System fault happen</source>
        <translation>系统故障发生</translation>
    </message>
    <message>
        <source>Rectifier fault disappear</source>
        <translation>整流器故障消失</translation>
    </message>
    <message>
        <source>Rectifier fault happen</source>
        <translation>整流器故障发生</translation>
    </message>
    <message>
        <source>Bus fault disappear</source>
        <translation>母线故障消失</translation>
    </message>
    <message>
        <source>Bus fault happen</source>
        <translation>母线故障发生</translation>
    </message>
    <message>
        <source>Battery fault disappear</source>
        <translation>电池故障消失</translation>
    </message>
    <message>
        <source>Battery fault happen</source>
        <translation>电池故障发生</translation>
    </message>
    <message>
        <source>Inverter fault disappear</source>
        <translation>逆变器故障消失</translation>
    </message>
    <message>
        <source>Inverter fault happen</source>
        <translation>逆变器故障发生</translation>
    </message>
    <message>
        <source>Output fault disappear</source>
        <translation>输出故障消失</translation>
    </message>
    <message>
        <source>Output fault happen</source>
        <translation>输出故障发生</translation>
    </message>
    <message>
        <source>Charging module fault disappear</source>
        <translation>充电模块故障消失</translation>
    </message>
    <message>
        <source>Charging module fault happen</source>
        <translation>充电模块故障发生</translation>
    </message>
    <message>
        <source>Fan fault disappear</source>
        <translation>风扇故障消失</translation>
    </message>
    <message>
        <source>Fan fault happen</source>
        <translation>风扇故障发生</translation>
    </message>
    <message>
        <source>Fuse fault disappear</source>
        <translation>熔丝故障消失</translation>
    </message>
    <message>
        <source>Fuse fault happen</source>
        <translation>熔丝故障发生</translation>
    </message>
    <message>
        <source>Over temperature disappear</source>
        <translation>过温消失</translation>
    </message>
    <message>
        <source>Over temperature happen</source>
        <translation>过温发生</translation>
    </message>
    <message>
        <source>Input fault disappear</source>
        <translation>输入故障消失</translation>
    </message>
    <message>
        <source>Input fault happen</source>
        <translation>输入故障发生</translation>
    </message>
    <message>
        <source>Bypass fault disappear</source>
        <translation>旁路故障消失</translation>
    </message>
    <message>
        <source>Bypass fault happen</source>
        <translation>旁路故障发生</translation>
    </message>
    <message>
        <source>Output overload disappear</source>
        <translation>输出过载消失</translation>
    </message>
    <message>
        <source>Output overload happen</source>
        <translation>输出过载发生</translation>
    </message>
    <message>
        <source>PV Input fault disappear</source>
        <translation>光伏输入故障消失</translation>
    </message>
    <message>
        <source>PV Input fault happen</source>
        <translation>光伏输入故障发生</translation>
    </message>
    <message>
        <source>PV fault diappear</source>
        <translation>光伏故障消失</translation>
    </message>
    <message>
        <source>PV fault happen</source>
        <translation>光伏故障发生</translation>
    </message>
    <message>
        <source>Battery voltage normal</source>
        <translation>电池电压正常</translation>
    </message>
    <message>
        <source>Battery voltage low</source>
        <translation>电池电压低</translation>
    </message>
    <message>
        <source>Battery voltage depletion disappear</source>
        <translation>电池电压耗尽消失</translation>
    </message>
    <message>
        <source>Battery voltage depletion happen</source>
        <translation>电池电压耗尽发生</translation>
    </message>
    <message>
        <source>Output off disappear</source>
        <translation>输出关闭消失</translation>
    </message>
    <message>
        <source>Output off happen</source>
        <translation>输出关闭发生</translation>
    </message>
    <message>
        <source>Shutdown disappear</source>
        <translation>关机消失</translation>
    </message>
    <message>
        <source>Shutdown happen</source>
        <translation>关机发生</translation>
    </message>
    <message>
        <source>Bypass supply disappear</source>
        <translation>旁路供电消失</translation>
    </message>
    <message>
        <source>Bypass supply happen</source>
        <translation>旁路供电发生</translation>
    </message>
    <message>
        <source>Battery supply disappear</source>
        <translation>电池供电消失</translation>
    </message>
    <message>
        <source>Battery supply happen</source>
        <translation>电池供电发生</translation>
    </message>
    <message>
        <source>Execute closing output disappear</source>
        <translation>执行关闭输出消失</translation>
    </message>
    <message>
        <source>Execute closing output happen</source>
        <translation>执行关闭输出发生</translation>
    </message>
    <message>
        <source>Execute shutdown disappear</source>
        <translation>执行关机消失</translation>
    </message>
    <message>
        <source>Execute shutdown happen</source>
        <translation>执行关机发生</translation>
    </message>
    <message>
        <source>Wait input recovery disappear</source>
        <translation>等待输入恢复消失</translation>
    </message>
    <message>
        <source>Wait input recovery happen</source>
        <translation>等待输入恢复发生</translation>
    </message>
    <message>
        <source>Delay shutdown disappear</source>
        <translation>延时关机消失</translation>
    </message>
    <message>
        <source>Delay shutdown happen</source>
        <translation>延时关机发生</translation>
    </message>
    <message>
        <source>Upcoming shutdown disappear</source>
        <translation>即将关机消失</translation>
    </message>
    <message>
        <source>Upcoming shutdown happen</source>
        <translation>即将关机发生</translation>
    </message>
    <message>
        <source>Test disappear</source>
        <translation>测试消失</translation>
    </message>
    <message>
        <source>Test happen</source>
        <translation>测试发生</translation>
    </message>
    <message>
        <source>Test failure disappear</source>
        <translation>测试失败消失</translation>
    </message>
    <message>
        <source>Test failure happen</source>
        <translation>测试失败发生</translation>
    </message>
    <message>
        <source>Communication  succeed</source>
        <translation>通讯成功</translation>
    </message>
    <message>
        <source>Communication failed</source>
        <translation>通讯失败</translation>
    </message>
    <message>
        <source>Serial port failed to open</source>
        <translation>串口打开失败</translation>
    </message>
    <message>
        <source>This is test SMS!</source>
        <translation>这是测试短信！</translation>
    </message>
    <message>
        <source>This is test Email!</source>
        <translation>这是测试邮件！</translation>
    </message>
    <message>
        <source>Send email success</source>
        <translation>发送邮件成功</translation>
    </message>
    <message>
        <source>Send email fail</source>
        <translation>发送邮件失败</translation>
    </message>
    <message>
        <source>Schedule shut down inverter command</source>
        <translation>定时关闭逆变器命令</translation>
    </message>
    <message>
        <source>Schedule start up inverter command</source>
        <translation>定时开启逆变器命令</translation>
    </message>
    <message>
        <source>Manual bypass on</source>
        <translation>手动旁路开启</translation>
    </message>
    <message>
        <source>Manual bypass off</source>
        <translation>手动旁路关闭</translation>
    </message>
    <message>
        <source>Send battery test one minute command</source>
        <translation>发送电池测试一分钟命令</translation>
    </message>
    <message>
        <source>Send battery low voltage test command</source>
        <translation>发送电池低电压测试命令</translation>
    </message>
    <message>
        <source>Send cancel test command</source>
        <translation>发送取消测试命令</translation>
    </message>
    <message>
        <source>Send countdown to shut down the inverter command</source>
        <translation>发送倒计时关闭逆变器命令</translation>
    </message>
    <message>
        <source>Send delay starting inverter command</source>
        <translation>发送延时开启逆变器命令</translation>
    </message>
    <message>
        <source>Send cancel to Shut down inverter command</source>
        <translation>发送取消关闭逆变器命令</translation>
    </message>
    <message>
        <source>Send  shutting down inverter</source>
        <translation>发送关闭逆变器命令</translation>
    </message>
    <message>
        <source>Send startup command of starting up inverter command</source>
        <translation>发送开启逆变器命令</translation>
    </message>
    <message>
        <source>Send  On Bypassswitch command</source>
        <translation>发送开启旁路开关命令</translation>
    </message>
    <message>
        <source>Send  Off Bypassswitch command</source>
        <translation>发送关闭旁路开关命令</translation>
    </message>
    <message>
        <source>Send  dischargedepth command</source>
        <translation>发送放电深度命令</translation>
    </message>
    <message>
        <source>Input abnormal disappear</source>
        <translation>市电异常消失</translation>
    </message>
    <message>
        <source>Input abnormal appear</source>
        <translation>市电异常发生</translation>
    </message>
    <message>
        <source>Input volt abnormal disappear</source>
        <translation>市电电压异常消失</translation>
    </message>
    <message>
        <source>Input volt abnormal appear</source>
        <translation>市电电压异常发生</translation>
    </message>
    <message>
        <source>Input freq abnormal disappear</source>
        <translation>市电频率异常消失</translation>
    </message>
    <message>
        <source>Input freq abnormal appear</source>
        <translation>市电频率异常发生</translation>
    </message>
    <message>
        <source>Batt low volt disappear</source>
        <translation>电池电压低消失</translation>
    </message>
    <message>
        <source>Batt low volt appear</source>
        <translation>电池电压低发生</translation>
    </message>
    <message>
        <source>Batt discharge end disappear</source>
        <translation>电池放电终止消失</translation>
    </message>
    <message>
        <source>Batt discharge end appear</source>
        <translation>电池放电终止发生</translation>
    </message>
    <message>
        <source>Batt volt abnormal disappear</source>
        <translation>电池电压异常消失</translation>
    </message>
    <message>
        <source>Batt volt abnormal appear</source>
        <translation>电池电压异常发生</translation>
    </message>
    <message>
        <source>System fault appear</source>
        <translation>系统故障发生</translation>
    </message>
    <message>
        <source>BUS volt high disappear</source>
        <translation>母线电压高消失</translation>
    </message>
    <message>
        <source>BUS volt high appear</source>
        <translation>母线电压高发生</translation>
    </message>
    <message>
        <source>Inverter fault appear</source>
        <translation>逆变器故障发生</translation>
    </message>
    <message>
        <source>Inverter soft start timeout disappear</source>
        <translation>逆变器软启动超时消失</translation>
    </message>
    <message>
        <source>Inverter soft start timeout appear</source>
        <translation>逆变器软启动超时发生</translation>
    </message>
    <message>
        <source>Inverter over temp disappear</source>
        <translation>逆变器过温消失</translation>
    </message>
    <message>
        <source>Inverter over temp appear</source>
        <translation>逆变器过温发生</translation>
    </message>
    <message>
        <source>Inverter volt high disappear</source>
        <translation>逆变器电压高消失</translation>
    </message>
    <message>
        <source>Inverter volt high appear</source>
        <translation>逆变器电压高发生</translation>
    </message>
    <message>
        <source>Inverter volt low disappear</source>
        <translation>逆变器电压低消失</translation>
    </message>
    <message>
        <source>Inverter volt low appear</source>
        <translation>逆变器电压低发生</translation>
    </message>
    <message>
        <source>Output short circuit disappear</source>
        <translation>输出短路消失</translation>
    </message>
    <message>
        <source>Output short circuit appear</source>
        <translation>输出短路发生</translation>
    </message>
    <message>
        <source>Over load fault disappear</source>
        <translation>过载故障消失</translation>
    </message>
    <message>
        <source>Over load fault appear</source>
        <translation>过载故障发生</translation>
    </message>
    <message>
        <source>Over load timeout disappear</source>
        <translation>过载超时消失</translation>
    </message>
    <message>
        <source>Over load timeout appear</source>
        <translation>过载超时发生</translation>
    </message>
    <message>
        <source>System overtemp fault disappear</source>
        <translation>系统过温故障消失</translation>
    </message>
    <message>
        <source>System overtemp fault appear</source>
        <translation>系统过温故障发生</translation>
    </message>
    <message>
        <source>Output over volt disappear</source>
        <translation>输出过压消失</translation>
    </message>
    <message>
        <source>Output over volt appear</source>
        <translation>输出过压发生</translation>
    </message>
    <message>
        <source>Output over current disappear</source>
        <translation>输出过流消失</translation>
    </message>
    <message>
        <source>Output over current appear</source>
        <translation>输出过流发生</translation>
    </message>
    <message>
        <source>PV owe volt disappear</source>
        <translation>光伏欠压消失</translation>
    </message>
    <message>
        <source>PV owe volt appear</source>
        <translation>光伏欠压发生</translation>
    </message>
    <message>
        <source>PV over volt disappear</source>
        <translation>光伏过压消失</translation>
    </message>
    <message>
        <source>PV over volt appear</source>
        <translation>光伏过压发生</translation>
    </message>
    <message>
        <source>BUS fault disappear</source>
        <translation>母线故障消失</translation>
    </message>
    <message>
        <source>BUS fault appear</source>
        <translation>母线故障发生</translation>
    </message>
    <message>
        <source>Batt fault disappear</source>
        <translation>电池故障消失</translation>
    </message>
    <message>
        <source>Batt fault appear</source>
        <translation>电池故障发生</translation>
    </message>
    <message>
        <source>Reserved0</source>
        <translation>保留0</translation>
    </message>
    <message>
        <source>Reserved1</source>
        <translation>保留1</translation>
    </message>
    <message>
        <source>Reserved2</source>
        <translation>保留2</translation>
    </message>
    <message>
        <source>Reserved3</source>
        <translation>保留3</translation>
    </message>
    <message>
        <source>Reserved4</source>
        <translation>保留4</translation>
    </message>
    <message>
        <source>Reserved5</source>
        <translation>保留5</translation>
    </message>
    <message>
        <source>Reserved6</source>
        <translation>保留6</translation>
    </message>
    <message>
        <source>Reserved7</source>
        <translation>保留7</translation>
    </message>
    <message>
        <source>Reserved8</source>
        <translation>保留8</translation>
    </message>
    <message>
        <source>Reserved9</source>
        <translation>保留9</translation>
    </message>
    <message>
        <source>Send turn on inverter command</source>
        <translation>发送开机命令</translation>
    </message>
    <message>
        <source>Send turn off inverter command</source>
        <translation>发送关机命令</translation>
    </message>
    <message>
        <source>Send cancel alarm voice command</source>
        <translation>发送消除告警声音命令</translation>
    </message>
    <message>
        <source>Send clear total gen command</source>
        <translation>发送清除总发电量命令</translation>
    </message>
    <message>
        <source>Day Report</source>
        <translation>日报表</translation>
    </message>
    <message>
        <source>Month Report</source>
        <translation>月报表</translation>
    </message>
    <message>
        <source>Year Report</source>
        <translation>年报表</translation>
    </message>
    <message>
        <source>d:</source>
        <translation>天</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation>磁盘为只读</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>Working mode hours</source>
        <translation>工作模式时段</translation>
    </message>
    <message>
        <source>Command not sent: %1 (%2)</source>
        <translation>命令未发送：%1（%2）</translation>
    </message>
    <message>
        <source>the serial port is not open</source>
        <translation>串口未打开</translation>
    </message>
    <message>
        <source>the USB-HID device is not open</source>
        <translation>USB-HID 设备未打开</translation>
    </message>
    <message>
        <source>the device address is not valid</source>
        <translation>设备地址无效</translation>
    </message>
    <message>
        <source>the device did not take it</source>
        <translation>设备未接收</translation>
    </message>
    <message>
        <source>this device has no such command</source>
        <translation>此设备没有该命令</translation>
    </message>
    <message>
        <source>the hours were incomplete</source>
        <translation>时段不完整</translation>
    </message>
    <message>
        <source>Command sent without confirmation: %1 (%2)</source>
        <translation>命令已发送但未确认：%1（%2）</translation>
    </message>
    <message>
        <source>the port did not send it</source>
        <translation>端口未发送</translation>
    </message>
    <message>
        <source>its reply was lost or damaged</source>
        <translation>应答丢失或损坏</translation>
    </message>
    <message>
        <source>History is not written into %1: %2</source>
        <translation>历史记录无法写入 %1：%2</translation>
    </message>
    <message>
        <source>The history file %1 was damaged: it is kept as %2, and a new file takes the history from now on</source>
        <translation>历史文件 %1 已损坏：已保留为 %2，此后的历史记录写入新文件</translation>
    </message>
    <message>
        <source>the folder is missing and cannot be made</source>
        <translation>文件夹不存在且无法创建</translation>
    </message>
    <message>
        <source>%1 is no database and cannot be set aside</source>
        <translation>%1 不是数据库且无法移到一旁</translation>
    </message>
    <message>
        <source>Cannot open the device port: %1</source>
        <translation>无法打开设备端口：%1</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>无法写入 %1</translation>
    </message>
    <message>
        <source>cannot read %1</source>
        <translation>无法读取 %1</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>%1 is in use by another program</source>
        <translation>%1 正被其他程序使用</translation>
    </message>
    <message>
        <source>%1; the new settings are in force, but may not survive a power cut</source>
        <translation>%1；新设置已生效，但断电后可能丢失</translation>
    </message>
    <message>
        <source>%1 is damaged, or holds something other than its table</source>
        <translation>%1 已损坏，或其中存放的不是它的数据表</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 不是普通文件</translation>
    </message>
    <message>
        <source>%1 is larger than any file of its kind</source>
        <translation>%1 超出了此类文件应有的大小</translation>
    </message>
    <message>
        <source>%1 belongs to another user</source>
        <translation>%1 属于其他用户</translation>
    </message>
    <message>
        <source>other users may change %1</source>
        <translation>其他用户可以修改 %1</translation>
    </message>
    <message>
        <source>%1 is a link</source>
        <translation>%1 是一个链接</translation>
    </message>
    <message>
        <source>other users may open %1</source>
        <translation>其他用户可以打开 %1</translation>
    </message>
    <message>
        <source>%1 is a link of another user</source>
        <translation>%1 是其他用户的链接</translation>
    </message>
    <message>
        <source>%1 holds damaged values and could not be set aside</source>
        <translation>%1 含有损坏的值，且无法移到一旁</translation>
    </message>
    <message>
        <source>%1 holds a character that a setting cannot keep</source>
        <translation>%1 含有设置无法保存的字符</translation>
    </message>
    <message>
        <source>%1 could not be read at start and has changed since: restart the program to load it</source>
        <translation>%1 在启动时无法读取，此后已有变化：请重新启动程序以载入它</translation>
    </message>
    <message>
        <source>%1; the new settings are kept and the next start loads them</source>
        <translation>%1；新设置已保留，下次启动时会载入</translation>
    </message>
    <message>
        <source>Its folder could not be synced (%1): the file may not survive a power cut.</source>
        <translation>其所在文件夹无法同步（%1）：断电后该文件可能丢失。</translation>
    </message>
    <message>
        <source>its folder could not be synced</source>
        <translation>其所在文件夹无法同步</translation>
    </message>
    <message>
        <source>%1 lies in a folder another user may change</source>
        <translation>%1 位于其他用户可更改的文件夹中</translation>
    </message>
    <message>
        <source>The day&apos;s counter file %1 is not removed for good (%2): today&apos;s generation may be counted from the total before it was cleared</source>
        <translation>当日计数文件 %1 未能彻底删除（%2）：今日发电量可能仍按清零前的总量计算</translation>
    </message>
</context>
<context>
    <name>qmlobject</name>
    <message>
        <source>DateTime</source>
        <translation>日期时间</translation>
    </message>
    <message>
        <source>Event Description</source>
        <translation>事件描述</translation>
    </message>
    <message>
        <source>BatteryDischageTime</source>
        <translation>电池放电时间</translation>
    </message>
    <message>
        <source>BatteryRemainTime</source>
        <translation>电池剩余时间</translation>
    </message>
    <message>
        <source>BatteryRemmainCap</source>
        <translation>电池剩余容量</translation>
    </message>
    <message>
        <source>BatteryVolt(V)</source>
        <translation>电池电压(V)</translation>
    </message>
    <message>
        <source>BatteryCurr(A)</source>
        <translation>电池电流(A)</translation>
    </message>
    <message>
        <source>BatteryTemp(C)</source>
        <translation>电池温度(C)</translation>
    </message>
    <message>
        <source>InputPowerFac</source>
        <translation>输入功率因数</translation>
    </message>
    <message>
        <source>InputGenC(KW)</source>
        <translation>输入发电量(KW)</translation>
    </message>
    <message>
        <source>InputFreq(Hz)</source>
        <translation>输入频率(Hz)</translation>
    </message>
    <message>
        <source>InputVolt(V)</source>
        <translation>输入电压(V)</translation>
    </message>
    <message>
        <source>InputCurr(A)</source>
        <translation>输入电流(A)</translation>
    </message>
    <message>
        <source>InputActPower(KW)</source>
        <translation>输入有功功率(KW)</translation>
    </message>
    <message>
        <source>InputAppPower(KVA)</source>
        <translation>输入视在功率(KVA)</translation>
    </message>
    <message>
        <source>InputWattPower(KVar)</source>
        <translation>输入无功功率(KVar)</translation>
    </message>
    <message>
        <source>OutputFrq(HZ)</source>
        <translation>输出频率(Hz)</translation>
    </message>
    <message>
        <source>OutputPowerFac</source>
        <translation>输出功率因数</translation>
    </message>
    <message>
        <source>OutputGen(KW)</source>
        <translation>输出发电量(KW)</translation>
    </message>
    <message>
        <source>OutputVolt(V)</source>
        <translation>输出电压(V)</translation>
    </message>
    <message>
        <source>OutputCurr(A)</source>
        <translation>输出电流(A)</translation>
    </message>
    <message>
        <source>OutputActivePower(KW)</source>
        <translation>输出有功功率(KW)</translation>
    </message>
    <message>
        <source>OutputAppPower(KVA)</source>
        <translation>输出视在功率(KVA)</translation>
    </message>
    <message>
        <source>OutputWattPower(KVar)</source>
        <translation>输出无功功率(KVar)</translation>
    </message>
    <message>
        <source>OutputLoadPercent(%)</source>
        <translation>输出负载(%)</translation>
    </message>
    <message>
        <source>BypassFreq(Hz)</source>
        <translation>旁路频率(Hz)</translation>
    </message>
    <message>
        <source>BypassVol(V)</source>
        <translation>旁路电压(V)</translation>
    </message>
    <message>
        <source>BypassCurr(A)</source>
        <translation>旁路电流(A)</translation>
    </message>
    <message>
        <source>BypassActPower(KW)</source>
        <translation>旁路有功功率(KW)</translation>
    </message>
    <message>
        <source>PVVolt(V)</source>
        <translation>PV电压(V)</translation>
    </message>
    <message>
        <source>PVCurr(A)</source>
        <translation>PV电流(A)</translation>
    </message>
    <message>
        <source>PVPower(KW)</source>
        <translation>PV功率(KW)</translation>
    </message>
    <message>
        <source>PVDayGen(KWH)</source>
        <translation>PV日发电量(KWH)</translation>
    </message>
    <message>
        <source>PVTotalGen(KWH)</source>
        <translation>PV总发电量(KWH)</translation>
    </message>
    <message>
        <source>BypVolt(V)</source>
        <translation>旁路电压(V)</translation>
    </message>
    <message>
        <source>BypFreq(Hz)</source>
        <translation>旁路频率(Hz)</translation>
    </message>
    <message>
        <source>OutputFreq(Hz)</source>
        <translation>输出频率(Hz)</translation>
    </message>
    <message>
        <source>OutputActivePower(W)</source>
        <translation>输出有功功率(W)</translation>
    </message>
    <message>
        <source>OutputApparentPower(VA)</source>
        <translation>输出视在功率(VA)</translation>
    </message>
    <message>
        <source>OutputPowerFactor</source>
        <translation>输出功率因数</translation>
    </message>
    <message>
        <source>MachineTemp</source>
        <translation>机内温度</translation>
    </message>
    <message>
        <source>BattVolt(V)</source>
        <translation>电池电压(V)</translation>
    </message>
    <message>
        <source>BattRemainCap</source>
        <translation>电池剩余容量</translation>
    </message>
    <message>
        <source>PVPower(W)</source>
        <translation>PV功率(W)</translation>
    </message>
    <message>
        <source>OutputFrq(Hz)</source>
        <translation>输出频率(Hz)</translation>
    </message>
    <message>
        <source>OutputApparentPower(W)</source>
        <translation>输出视在功率(W)</translation>
    </message>
    <message>
        <source>BatteryDischageTime(M)</source>
        <translation>电池放电时间(M)</translation>
    </message>
    <message>
        <source>BatteryRemainTime(M)</source>
        <translation>电池剩余时间(M)</translation>
    </message>
    <message>
        <source>BatteryRemmainCap(%)</source>
        <translation>电池剩余容量(%)</translation>
    </message>
    <message>
        <source>InputGen(KWH)</source>
        <translation>输入发电量(KWH)</translation>
    </message>
    <message>
        <source>InputFreq(HZ)</source>
        <translation>输入频率(HZ)</translation>
    </message>
    <message>
        <source>OutputGen(KWH)</source>
        <translation>输出发电量(KWH)</translation>
    </message>
    <message>
        <source>BypassFreq(HZ)</source>
        <translation>旁路频率(HZ)</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Power(W)</source>
        <translation>功率(W)</translation>
    </message>
    <message>
        <source>Power(KW)</source>
        <translation>功率(KW)</translation>
    </message>
    <message>
        <source>Gen(KWH)</source>
        <translation>发电量(KWH)</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>phone</source>
        <translation>手机号码</translation>
    </message>
    <message>
        <source>event</source>
        <translation>事件描述</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>History</source>
        <translation>历史记录</translation>
    </message>
    <message>
        <source>The history file %1 could not be deleted: %2</source>
        <translation>历史文件 %1 无法删除：%2</translation>
    </message>
    <message>
        <source>The CSV file %1 could not be written: %2</source>
        <translation>CSV 文件 %1 无法写入：%2</translation>
    </message>
    <message>
        <source>The history file could not be read to its end.</source>
        <translation>历史文件未能完整读取。</translation>
    </message>
    <message>
        <source>The CSV file %1 was not written: %2.</source>
        <translation>CSV 文件 %1 未写入：%2。</translation>
    </message>
    <message>
        <source>Nothing was exported: the history file %1 is in use by another program (%2). Try again in a moment.</source>
        <translation>未导出任何内容：历史文件 %1 正被其他程序占用（%2），请稍后再试。</translation>
    </message>
    <message>
        <source>Nothing was exported: the history file %1 could not be read: %2</source>
        <translation>未导出任何内容：历史文件 %1 无法读取：%2</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>it is the history file being exported</source>
        <translation>它就是正在导出的历史文件</translation>
    </message>
    <message>
        <source>it is a database file, not a CSV file</source>
        <translation>它是数据库文件，不是 CSV 文件</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>Saved 1 row to %1.</source>
        <translation>已将 1 行保存到 %1。</translation>
    </message>
    <message>
        <source>Saved %1 rows to %2.</source>
        <translation>已将 %1 行保存到 %2。</translation>
    </message>
</context>
<context>
    <name>SerialPortLock</name>
    <message>
        <source>%1: in use by another program, %2 (process %3)</source>
        <translation>%1：正被另一个程序占用，%2（进程 %3）</translation>
    </message>
    <message>
        <source>%1: in use by another program (process %2)</source>
        <translation>%1：正被另一个程序占用（进程 %2）</translation>
    </message>
    <message>
        <source>%1: kept by the lock file %2, which names no process; remove that file if no other program uses the port</source>
        <translation>%1：被锁文件 %2 占用，该文件未指明任何进程；若没有其他程序使用该端口，请删除该文件</translation>
    </message>
    <message>
        <source>%1: in use by another program</source>
        <translation>%1：正被另一个程序占用</translation>
    </message>
    <message>
        <source>%1: opened exclusively by another program, %2 (process %3)</source>
        <translation>%1：已被另一个程序以独占方式打开，%2（进程 %3）</translation>
    </message>
    <message>
        <source>%1: opened exclusively by another program, or left so by one that has ended</source>
        <translation>%1：已被另一个程序以独占方式打开，或被已结束的程序留在独占状态</translation>
    </message>
    <message>
        <source>%1: kept by the lock file %2, which %3 (process %4) holds locked</source>
        <translation>%1：被锁文件 %2 占用，该文件由 %3（进程 %4）锁定</translation>
    </message>
</context>
<context>
    <name>Smtp</name>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Gen</source>
        <translation>发电量</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is self-signed.</source>
        <translation>服务器的证书是自签名的。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was issued by an issuer that is not trusted.</source>
        <translation>服务器的证书由不受信任的签发者签发。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was issued by %1, an issuer that is not trusted.</source>
        <translation>服务器的证书由不受信任的签发者 %1 签发。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has been revoked.</source>
        <translation>服务器的证书已被吊销。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has expired.</source>
        <translation>服务器的证书已过期。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate expired on %1.</source>
        <translation>服务器的证书已于 %1 过期。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not valid yet.</source>
        <translation>服务器的证书尚未生效。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is valid only from %1.</source>
        <translation>服务器的证书自 %1 起才生效。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was issued for another name.</source>
        <translation>服务器的证书是为其他名称签发的。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was issued for %1, not for %2.</source>
        <translation>服务器的证书是为 %1 签发的，而不是为 %2。</translation>
    </message>
    <message>
        <source>The server presented no certificate.</source>
        <translation>服务器未出示证书。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate could not be verified.</source>
        <translation>无法验证服务器的证书。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate could not be verified: %1</source>
        <translation>无法验证服务器的证书：%1</translation>
    </message>
    <message>
        <source>The account, the password and the mail were not sent.</source>
        <translation>账号、密码和邮件均未发送。</translation>
    </message>
</context>
<context>
    <name>email_thread</name>
    <message>
        <source>Time:</source>
        <translation>时间：</translation>
    </message>
    <message>
        <source>Log Event:</source>
        <translation>事件记录：</translation>
    </message>
    <message>
        <source>Event code %1</source>
        <translation>事件代码 %1</translation>
    </message>
</context>
<context>
    <name>RunningInstance</name>
    <message>
        <source>Kestrava</source>
        <translation>Kestrava</translation>
    </message>
    <message>
        <source>Kestrava is already running.</source>
        <translation>Kestrava 已在运行。</translation>
    </message>
    <message>
        <source>Only one Kestrava monitors the device at a time. Its window could not be brought to the front: look for it on another desktop or in the tray.</source>
        <translation>同一时间只有一个 Kestrava 监控设备。无法将其窗口调到前台：请在其他桌面或系统托盘中查找。</translation>
    </message>
    <message>
        <source>Kestrava cannot start: %1 is a folder where its lock file belongs. Remove the folder, then start Kestrava again.</source>
        <translation>Kestrava 无法启动：%1 是一个文件夹，而此处应是它的锁文件。请删除该文件夹，然后重新启动 Kestrava。</translation>
    </message>
    <message>
        <source>Kestrava cannot start: %1 is a link where its lock file belongs. Remove the link, then start Kestrava again.</source>
        <translation>Kestrava 无法启动：%1 是一个链接，而此处应是它的锁文件。请删除该链接，然后重新启动 Kestrava。</translation>
    </message>
    <message>
        <source>Kestrava cannot start: %1 is no plain file where its lock file belongs. Remove it, then start Kestrava again.</source>
        <translation>Kestrava 无法启动：%1 不是普通文件，而此处应是它的锁文件。请删除它，然后重新启动 Kestrava。</translation>
    </message>
    <message>
        <source>Kestrava cannot start: its lock file %1 cannot be opened or made (%2). Without it a second Kestrava could monitor the same device.</source>
        <translation>Kestrava 无法启动：无法打开或创建它的锁文件 %1（%2）。没有锁文件，第二个 Kestrava 可能会监控同一台设备。</translation>
    </message>
    <message>
        <source>Kestrava cannot start: its lock file %1 cannot be locked (%2). Without the lock a second Kestrava could monitor the same device.</source>
        <translation>Kestrava 无法启动：无法锁定它的锁文件 %1（%2）。没有锁，第二个 Kestrava 可能会监控同一台设备。</translation>
    </message>
    <message>
        <source>the folder %1 for its socket cannot be made (%2)</source>
        <translation>无法创建其套接字所在的文件夹 %1（%2）</translation>
    </message>
    <message>
        <source>the folder %1 for its socket cannot be read (%2)</source>
        <translation>无法读取其套接字所在的文件夹 %1（%2）</translation>
    </message>
    <message>
        <source>%1, where its socket belongs, is no folder</source>
        <translation>其套接字应在的 %1 不是文件夹</translation>
    </message>
    <message>
        <source>the folder %1 for its socket belongs to another user</source>
        <translation>其套接字所在的文件夹 %1 属于另一个用户</translation>
    </message>
    <message>
        <source>other users may enter the folder %1 for its socket</source>
        <translation>其他用户可以进入其套接字所在的文件夹 %1</translation>
    </message>
</context>
</TS>
