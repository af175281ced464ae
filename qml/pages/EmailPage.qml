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
    SaveReply { id: saveReply; target: UiState.bridge; settings: ["email"] }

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

    FormState { id: form }
    unsaved: form.unsaved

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
            form.saved()
        form.fill("host", function () { host.text = s.serverHostaddr })
        form.fill("port", function () { port.text = s.serverHostPort })
        form.fill("sender", function () { sender.text = s.senderAddr })
        form.fill("login", function () { login.checked = s.serverAuthFlag === "0" })
        form.fill("account", function () { account.text = s.senderAccount })
        form.fill("password", function () { password.text = s.senderPassword })
        form.fill("tls", function () { tls.checked = s.sslFlag === "0" })
        form.fill("recipients", function () { recipients.load(s.email_receiver_addrs, s.email_event_flag) })
        // A report ticked without its time is never sent (as on a fresh folder): it is
        // shown as off, which is what it is.
        form.fill("dayReport", function () { dayReport.checked = s.genRDFlag === "0" && s.genRDay !== "" })
        form.fill("dayTime", function () { dayTime.text = s.genRDay })
        form.fill("monthReport", function () { monthReport.checked = s.genRMFlag === "0" && s.genRMonth !== "" })
        form.fill("monthTime", function () { monthTime.text = s.genRMonth })
        form.fill("yearReport", function () { yearReport.checked = s.genRYFlag === "0" && s.genRYear !== "" })
        form.fill("yearTime", function () { yearTime.text = s.genRYear })
        mailRefusal = s.mailrefusal !== undefined ? s.mailrefusal : ""
        if (outcome === "stored")
            savedText = Lang.tr("Settings saved.")
        console.debug(Theme.shownLog, "email: server=" + s.serverHostaddr + " recipients="
                      + recipients.addresses().length)
    }

    function smtpSettings() {
        return {
            serverHostaddr: host.text, serverHostPort: port.text, senderAddr: sender.text,
            serverAuthFlag: login.checked ? "0" : "1", senderAccount: account.text,
            senderPassword: password.text, sslFlag: tls.checked ? "0" : "1"
        }
    }

    function request() {
        var r = smtpSettings()
        r.email_receiver_addrs = recipients.addresses()
        r.email_event_flag = recipients.masks()
        r.genRDFlag = dayReport.checked ? "0" : "1"
        r.genRDay = dayTime.text
        r.genRMFlag = monthReport.checked ? "0" : "1"
        r.genRMonth = monthTime.text
        r.genRYFlag = yearReport.checked ? "0" : "1"
        r.genRYear = yearTime.text
        return Replies.request(r)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        PageTitle { text: page.title; unsaved: form.unsaved }
        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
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
                            onTextEdited: form.touch("host")
                        }
                        Label { text: Lang.tr("Port") }
                        CheckedField {
                            id: port
                            objectName: "serverPort"
                            kind: "whole"
                            min: 1
                            max: 65535
                            Layout.preferredWidth: 80
                            onTextEdited: form.touch("port")
                        }
                        Label { text: Lang.tr("Sender") }
                        CheckedField {
                            id: sender
                            objectName: "sender"
                            kind: "optional:address"
                            Layout.preferredWidth: 200
                            onTextEdited: form.touch("sender")
                        }
                        // The alarm recipients do not get the test: it checks the server part alone.
                        Item { implicitWidth: 1; implicitHeight: 1 }
                        Text {
                            objectName: "testEmailNote"
                            text: Lang.tr("The test e-mail goes to this address only.")
                            color: Theme.muted
                            font.pixelSize: Theme.fontSize - 1
                        }
                        Check { id: login; text: Lang.tr("Log in"); Layout.columnSpan: 2; onToggled: form.touch("login") }
                        Label { text: Lang.tr("Account"); enabled: login.checked }
                        TextField { id: account; enabled: login.checked; Layout.preferredWidth: 200; onTextEdited: form.touch("account") }
                        Label { text: Lang.tr("Password"); enabled: login.checked }
                        TextField {
                            id: password
                            enabled: login.checked
                            echoMode: TextInput.Password
                            Layout.preferredWidth: 200
                            onTextEdited: form.touch("password")
                        }
                        Check {
                            id: tls
                            text: Lang.tr("Use TLS")
                            enabled: login.checked
                            Layout.columnSpan: 2
                            onToggled: form.touch("tls")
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
                        Check { id: dayReport; objectName: "dayReport"; text: Lang.tr("Daily"); onToggled: form.touch("dayReport") }
                        CheckedField {
                            id: dayTime
                            objectName: "dayTime"
                            // A ticked report is sent only at its time: it needs one.
                            kind: dayReport.checked ? "clock" : "optional:clock"
                            Layout.preferredWidth: 110
                            enabled: dayReport.checked
                            onTextEdited: form.touch("dayTime")
                        }
                        Label { objectName: "dayTimeHint"; text: Lang.tr("hh:mm"); color: Theme.muted }
                        Check { id: monthReport; objectName: "monthReport"; text: Lang.tr("Monthly"); onToggled: form.touch("monthReport") }
                        CheckedField {
                            id: monthTime
                            objectName: "monthTime"
                            // A ticked report is sent only at its time: it needs one.
                            kind: monthReport.checked ? "monthTime" : "optional:monthTime"
                            Layout.preferredWidth: 110
                            enabled: monthReport.checked
                            onTextEdited: form.touch("monthTime")
                        }
                        Label { objectName: "monthTimeHint"; text: Lang.tr("day hh:mm"); color: Theme.muted }
                        Check { id: yearReport; objectName: "yearReport"; text: Lang.tr("Yearly"); onToggled: form.touch("yearReport") }
                        CheckedField {
                            id: yearTime
                            objectName: "yearTime"
                            // A ticked report is sent only at its time: it needs one.
                            kind: yearReport.checked ? "yearTime" : "optional:yearTime"
                            Layout.preferredWidth: 110
                            enabled: yearReport.checked
                            onTextEdited: form.touch("yearTime")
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
                    onEdited: form.touch("recipients")
                }
            }
        }
        RowLayout {
            spacing: 12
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
                objectName: "emailStatus"
                // The room left beside the buttons, however long the text: it wraps there
                // instead of widening the page.
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                wrapMode: Text.Wrap
                text: page.problem !== "" ? page.problem : page.savedText !== "" ? page.savedText : page.serverProblem
                color: page.problem !== "" || saveReply.failure !== "" ? Theme.alarm
                    : page.savedText !== "" ? Theme.good : Theme.muted
                font.pixelSize: Theme.fontSize
            }
        }
    }
}
