pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "replies.js" as Replies

// The SMTP server, the alarm recipients and the generation reports; and the test e-mail.
PageBase {
    id: page
    signal save(string request)
    signal sendTest(string request)
    // Whether a save is on its way: the settings reply that follows it confirms it on screen.
    property alias saving: saveReply.saving
    property string savedText: ""
    // Why the alarm and report mails were last refused before anything was sent, "" when
    // they were not (a fixed English sentence of the program's).
    property string mailRefusal: ""
    // The settings as last stored, for the fields that are off (see request()).
    property var stored: ({})
    SaveReply { id: saveReply; target: UiState.bridge; settings: ["email"] }
    // A test e-mail stores the server settings it is sent with, whatever its outcome: once
    // they are stored, those fields are saved on the page too; the recipients and the
    // reports wait for Save.
    readonly property var serverKeys: ["host", "port", "sender", "login", "account", "password", "tls"]
    Connections {
        target: UiState.bridge
        function onSigSaveResult(setting, failed) {
            if (setting === "emailserver" && failed === "")
                page.form.saved(page.serverKeys)
        }
    }

    // Each field that cannot be stored, by the name it has on the page, one a line.
    function problemsOf(named) {
        var out = []
        for (var i = 0; i < named.length; ++i) {
            if (named[i].field.problem !== "")
                out.push(Lang.tr(named[i].name) + ": " + named[i].field.message)
        }
        return out
    }
    readonly property var serverFields: [
        { field: host, name: "Server" }, { field: port, name: "Port" }, { field: sender, name: "Sender" }
    ]
    readonly property var reportFields: [
        { field: dayTime, name: "Daily" }, { field: monthTime, name: "Monthly" }, { field: yearTime, name: "Yearly" }
    ]
    // What keeps the settings from being stored, or "" (each field says it in place too).
    readonly property string problem: {
        var out = problemsOf(serverFields.concat(reportFields))
        if (recipients.problem !== "")
            out.push(recipients.problem)
        return out.join("\n")
    }
    Connections {
        target: page
        function onShown() {
            page.savedText = ""
            saveReply.expect()
        }
    }
    // The test mail needs the server part alone.
    readonly property string serverProblem: problemsOf(serverFields).length > 0 ? problemsOf(serverFields).join("\n")
        : host.text === "" || sender.text === "" ? Lang.tr("A test e-mail needs the server and the sender.") : ""

    // A confirmation is of the fields as saved: an edit after it ends it.
    onUnsavedChanged: if (unsaved && saveReply.failure === "") savedText = ""
    // A new reason the edits cannot be stored is brought into view where it is said.
    onProblemChanged: if (problem !== "") showWhileEditing(status)

    function show(text) {
        var s = Replies.json(text)
        if (!s)
            return
        var outcome = saveReply.end()
        if (outcome === "failed") {
            // Not stored: the fields keep what was typed, for another try.
            savedText = saveReply.text
            return
        }
        if (outcome === "stored")
            page.form.saved()
        stored = s
        page.form.fill("host", function () { host.text = s.serverHostaddr }, function () { return host.text })
        page.form.fill("port", function () { port.text = s.serverHostPort }, function () { return port.text })
        page.form.fill("sender", function () { sender.text = s.senderAddr }, function () { return sender.text })
        page.form.fill("login", function () { login.checked = s.serverAuthFlag === "0" }, function () { return login.checked })
        page.form.fill("account", function () { account.text = s.senderAccount }, function () { return account.text })
        page.form.fill("password", function () { password.text = s.senderPassword }, function () { return password.text })
        page.form.fill("tls", function () { tls.checked = s.sslFlag === "0" }, function () { return tls.checked })
        page.form.fill("recipients", function () { recipients.load(s.email_receiver_addrs, s.email_event_flag) },
                       recipients.value)
        // A report ticked without its time is never sent (as on a fresh folder): it is
        // shown as off, which is what it is.
        page.form.fill("dayReport", function () { dayReport.checked = s.genRDFlag === "0" && s.genRDay !== "" },
                       function () { return dayReport.checked })
        page.form.fill("dayTime", function () { dayTime.text = s.genRDay }, function () { return dayTime.text })
        page.form.fill("monthReport", function () { monthReport.checked = s.genRMFlag === "0" && s.genRMonth !== "" },
                       function () { return monthReport.checked })
        page.form.fill("monthTime", function () { monthTime.text = s.genRMonth }, function () { return monthTime.text })
        page.form.fill("yearReport", function () { yearReport.checked = s.genRYFlag === "0" && s.genRYear !== "" },
                       function () { return yearReport.checked })
        page.form.fill("yearTime", function () { yearTime.text = s.genRYear }, function () { return yearTime.text })
        mailRefusal = s.mailrefusal !== undefined ? s.mailrefusal : ""
        if (outcome === "stored")
            savedText = Lang.tr("Settings saved.")
        console.debug(Theme.shownLog, "email: server=" + s.serverHostaddr + " recipients="
                      + recipients.addresses().length)
    }

    // A report switched off cannot be edited: its time goes back to the one stored, so that
    // nothing is left in it the user could neither clear nor save knowingly.
    function switchReport(key, on, timeKey) {
        if (!on)
            page.form.revert(timeKey)
        page.form.touch(key)
    }

    function smtpSettings() {
        return {
            serverHostaddr: host.text, serverHostPort: port.text, senderAddr: sender.text,
            serverAuthFlag: login.checked ? "0" : "1", senderAccount: account.text,
            senderPassword: password.text, sslFlag: tls.checked ? "0" : "1"
        }
    }

    // A report that is off keeps its time as typed when it can be stored, else the one
    // stored before: what cannot be stored is never sent.
    function reportTime(field, key) {
        return field.typedProblem === "" ? field.text : (stored[key] !== undefined ? stored[key] : "")
    }

    function request() {
        var r = smtpSettings()
        r.email_receiver_addrs = recipients.addresses()
        r.email_event_flag = recipients.masks()
        r.genRDFlag = dayReport.checked ? "0" : "1"
        r.genRDay = reportTime(dayTime, "genRDay")
        r.genRMFlag = monthReport.checked ? "0" : "1"
        r.genRMonth = reportTime(monthTime, "genRMonth")
        r.genRYFlag = yearReport.checked ? "0" : "1"
        r.genRYear = reportTime(yearTime, "genRYear")
        return Replies.request(r)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        PageTitle { text: page.title; unsaved: page.unsaved }
        // The recipients go below the server where the page is too narrow for both side
        // by side.
        GridLayout {
            columns: page.width >= serverColumn.Layout.preferredWidth + columnSpacing + recipients.wideWidth ? 2 : 1
            columnSpacing: 12
            rowSpacing: 12
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                id: serverColumn
                spacing: 12
                Layout.alignment: Qt.AlignTop
                // The rest of the width goes to the recipients, whose rows need room for
                // an address, its events and the remove button.
                Layout.preferredWidth: 350
                Layout.fillWidth: false
                Card {
                    Layout.fillWidth: true
                    title: Lang.tr("Mail server")
                    GridLayout {
                        columns: 2
                        columnSpacing: 10
                        rowSpacing: 4
                        Label { text: Lang.tr("Server") }
                        CheckedField {
                            id: host
                            objectName: "serverHost"
                            kind: "optional:host"
                            Layout.preferredWidth: 200
                            onTextEdited: page.form.touch("host")
                        }
                        Label { text: Lang.tr("Port") }
                        CheckedField {
                            id: port
                            objectName: "serverPort"
                            kind: "whole"
                            min: 1
                            max: 65535
                            Layout.preferredWidth: 80
                            onTextEdited: page.form.touch("port")
                        }
                        Label { text: Lang.tr("Sender") }
                        CheckedField {
                            id: sender
                            objectName: "sender"
                            kind: "optional:address"
                            Layout.preferredWidth: 200
                            onTextEdited: page.form.touch("sender")
                        }
                        // The alarm recipients do not get the test: it checks the server part alone.
                        Item { implicitWidth: 1; implicitHeight: 1 }
                        Text {
                            objectName: "testEmailNote"
                            text: Lang.tr("The test e-mail goes to this address only.")
                            color: Theme.muted
                            font.pixelSize: Theme.fontSize - 1
                        }
                        Check { id: login; objectName: "login"; text: Lang.tr("Log in"); Layout.columnSpan: 2; onToggled: page.form.touch("login") }
                        Label { text: Lang.tr("Account"); enabled: login.checked }
                        TextField { id: account; enabled: login.checked; Layout.preferredWidth: 200; onTextEdited: page.form.touch("account") }
                        Label { text: Lang.tr("Password"); enabled: login.checked }
                        TextField {
                            id: password
                            enabled: login.checked
                            echoMode: TextInput.Password
                            Layout.preferredWidth: 200
                            onTextEdited: page.form.touch("password")
                        }
                        Check {
                            id: tls
                            text: Lang.tr("Use TLS")
                            enabled: login.checked
                            Layout.columnSpan: 2
                            onToggled: page.form.touch("tls")
                        }
                        Text {
                            objectName: "mailRefusal"
                            visible: page.mailRefusal !== ""
                            text: Lang.tr("The last alarm or report mail was not sent: %1").arg(Lang.reason(page.mailRefusal))
                            color: Theme.alarm
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.fontSize
                            Layout.columnSpan: 2
                            Layout.preferredWidth: 320
                        }
                    }
                }
                Card {
                    Layout.fillWidth: true
                    title: Lang.tr("Generation reports")
                    GridLayout {
                        columns: 3
                        columnSpacing: 10
                        rowSpacing: 2
                        Check {
                            id: dayReport
                            objectName: "dayReport"
                            text: Lang.tr("Daily")
                            onToggled: page.switchReport("dayReport", dayReport.checked, "dayTime")
                        }
                        CheckedField {
                            id: dayTime
                            objectName: "dayTime"
                            // A ticked report is sent only at its time: it needs one.
                            kind: dayReport.checked ? "clock" : "optional:clock"
                            Layout.preferredWidth: 110
                            off: !dayReport.checked
                            onTextEdited: page.form.touch("dayTime")
                        }
                        Label { objectName: "dayTimeHint"; text: Lang.tr("hh:mm"); color: Theme.muted }
                        Check {
                            id: monthReport
                            objectName: "monthReport"
                            text: Lang.tr("Monthly")
                            onToggled: page.switchReport("monthReport", monthReport.checked, "monthTime")
                        }
                        CheckedField {
                            id: monthTime
                            objectName: "monthTime"
                            // A ticked report is sent only at its time: it needs one.
                            kind: monthReport.checked ? "monthTime" : "optional:monthTime"
                            Layout.preferredWidth: 110
                            off: !monthReport.checked
                            onTextEdited: page.form.touch("monthTime")
                        }
                        Label { objectName: "monthTimeHint"; text: Lang.tr("day hh:mm"); color: Theme.muted }
                        Check {
                            id: yearReport
                            objectName: "yearReport"
                            text: Lang.tr("Yearly")
                            onToggled: page.switchReport("yearReport", yearReport.checked, "yearTime")
                        }
                        CheckedField {
                            id: yearTime
                            objectName: "yearTime"
                            // A ticked report is sent only at its time: it needs one.
                            kind: yearReport.checked ? "yearTime" : "optional:yearTime"
                            Layout.preferredWidth: 110
                            off: !yearReport.checked
                            onTextEdited: page.form.touch("yearTime")
                        }
                        // The stored form puts the month first: the hint says which is which.
                        Label { objectName: "yearTimeHint"; text: Lang.tr("month/day hh:mm"); color: Theme.muted }
                    }
                }
            }
            Card {
                Layout.fillWidth: true
                Layout.fillHeight: true
                title: Lang.tr("Alarm recipients")
                RecipientList {
                    id: recipients
                    placeholder: "name@example.org"
                    kind: "address"
                    onEdited: page.form.touch("recipients")
                }
            }
        }
        // What the buttons did goes on a line of its own where the page is narrow.
        GridLayout {
            id: emailActions
            readonly property bool wide: page.width >= 720
            columns: wide ? 4 : 3
            columnSpacing: 12
            rowSpacing: 6
            Layout.fillWidth: true
            Button {
                objectName: "saveEmail"
                text: Lang.tr("Save")
                enabled: page.problem === ""
                onClicked: {
                    page.savedText = ""
                    if (page.problem !== "")
                        return
                    saveReply.begin()
                    page.save(page.request())
                }
            }
            Button {
                objectName: "sendTestEmail"
                text: Lang.tr("Send test e-mail")
                enabled: page.serverProblem === ""
                onClicked: {
                    if (page.serverProblem === "")
                        page.sendTest(Replies.request(page.smtpSettings()))
                }
            }
            Text {
                objectName: "testEmailStores"
                text: Lang.tr("The test stores the server settings it uses.")
                color: Theme.muted
                font.pixelSize: Theme.fontSize - 1
                wrapMode: Text.Wrap
                Layout.maximumWidth: implicitWidth
                Layout.fillWidth: !emailActions.wide
            }
            Text {
                id: status
                objectName: "emailStatus"
                // The room left beside the buttons, however long the text: it wraps there
                // instead of widening the page.
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.columnSpan: emailActions.wide ? 1 : 3
                wrapMode: Text.Wrap
                text: page.problem !== "" ? page.problem : page.savedText !== "" ? page.savedText : page.serverProblem
                color: page.problem !== "" || saveReply.failure !== "" ? Theme.alarm
                    : page.savedText !== "" ? Theme.good : Theme.muted
                font.pixelSize: Theme.fontSize
            }
        }
    }
}
