pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "replies.js" as Replies

// SMS alarms through the GSM modem: the switch, the modem port, the phone numbers with
// their event masks, the modem's state, and the test SMS.
PageBase {
    id: page
    live: true
    interval: 3000
    property var modem: ({})
    signal save(string request)
    signal sendTest(string request)
    // Whether a save is on its way: the settings reply that follows it confirms it on screen.
    property alias saving: saveReply.saving
    property string savedText: ""
    // The settings were not saved: why, in the user's words.
    property string refusedText: ""
    SaveReply { id: saveReply; target: UiState.bridge; settings: ["sms"] }
    // What became of the latest test SMS, from the state reply.
    property string testText: ""
    Connections {
        target: page
        function onShown() {
            page.savedText = ""
            page.refusedText = ""
            page.testText = ""
            saveReply.expect()
        }
    }
    // The modem port chosen is the device's port: nothing is saved.
    signal portClash()

    // Asked of the program, which knows the device's port as it stands and which names are
    // no port at all.
    function clashes(port) {
        return UiState.bridge !== null && UiState.bridge.modemPortClashes(port) // qmllint disable type
    }

    // A confirmation is of the fields as saved: an edit after it ends it.
    onUnsavedChanged: if (unsaved && saveReply.failure === "") savedText = ""
    // A new reason the edits cannot be stored is brought into view where it is said.
    readonly property string problem: phones.problem
    onProblemChanged: if (problem !== "") showWhileEditing(status)

    function showSettings(text) {
        var s = Replies.json(text)
        if (!s)
            return
        var outcome = saveReply.end()
        if (outcome === "failed") {
            // Not stored: the fields keep what was typed, for another try.
            savedText = saveReply.text
            showState(text)
            return
        }
        if (outcome === "stored")
            page.form.saved()
        page.form.fill("smsOn", function () { smsOn.checked = s.smsFlag === "0" }, function () { return smsOn.checked })
        page.form.fill("modemPort", function () { modemPort.showPorts(s.comName) }, function () { return modemPort.editText })
        page.form.fill("phones", function () { phones.load(s.phones, s.sms_event_flag) }, phones.value)
        if (outcome === "stored")
            savedText = Lang.tr("Settings saved.")
        showState(text)
    }

    // The bridge refused the numbers, nothing changed.
    function showRefused(number) {
        saveReply.end()
        savedText = ""
        refusedText = Lang.tr("Not saved: the number %1 holds \"@\" or \"|\".").arg(number)
    }

    function queuedText(state) {
        return state === "3" ? Lang.tr("Queued for the modem.")
                             : Lang.tr("Queued; the modem is not ready, so it waits up to 10 minutes.")
    }

    // The program's own reasons are translated; a modem's result code stays as it came.
    function reasonText(reason) {
        return Lang.has(reason) ? Lang.tr(reason) : reason
    }

    function testOutcomeText(s) {
        if (s.testsms === "sent")
            return Lang.tr("Test SMS sent.")
        if (s.testsms === "failed")
            return Lang.tr("Test SMS not sent: %1").arg(reasonText(s.testsmsreason))
        if (s.testsms === "queued")
            return queuedText(s.smsconnected)
        return testText
    }

    function showState(text) {
        var s = Replies.json(text)
        modem = s ? s : {}
        testText = testOutcomeText(modem)
        if (UiState.traceShown)
            console.debug(Theme.shownLog, "modem: smsconnected=" + modem.smsconnected + " signalquality="
                          + modem.signalquality)
    }

    function stateText(code) {
        if (code === "1")
            return Lang.tr("Modem port failed")
        if (code === "2")
            return Lang.tr("Port open, modem not ready")
        if (code === "3")
            return Lang.tr("Ready")
        return Lang.tr("Off")
    }

    function request() {
        return Replies.request({
            smsFlag: smsOn.checked ? "0" : "1", comName: modemPort.editText,
            phones: phones.addresses(), sms_event_flag: phones.masks()
        })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        PageTitle { text: page.title; unsaved: page.unsaved }
        // The modem column keeps its width whatever the recipients' rows ask: the
        // alarms card takes what it leaves, and nothing moves as rows come and go. Where
        // the page is too narrow for both side by side, the modem goes below.
        GridLayout {
            id: smsColumns
            readonly property bool stacked: page.width < modemColumn.Layout.preferredWidth + columnSpacing + phones.wideWidth + 24
            columns: stacked ? 1 : 2
            columnSpacing: 12
            rowSpacing: 12
            Layout.fillWidth: true
            Layout.fillHeight: true
            Card {
                objectName: "smsAlarmsCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 0
                title: Lang.tr("SMS alarms")
                Check { id: smsOn; objectName: "smsOn"; text: Lang.tr("Send alarms by SMS"); onToggled: page.form.touch("smsOn") }
                RowLayout {
                    spacing: 10
                    Label { text: Lang.tr("Modem port") }
                    Combo {
                        id: modemPort
                        objectName: "modemPort"
                        editable: true
                        Layout.preferredWidth: 180
                        onEdited: page.form.touch("modemPort")
                    }
                }
                RecipientList {
                    id: phones
                    placeholder: "+8613800000000"
                    kind: "phone"
                    namePrefix: "phone_"
                    addName: "addPhone"
                    onEdited: page.form.touch("phones")
                }
                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    Button {
                        objectName: "saveSms"
                        text: Lang.tr("Save")
                        enabled: phones.problem === ""
                        onClicked: {
                            page.savedText = ""
                            page.refusedText = ""
                            if (phones.problem !== "")
                                return
                            if (page.clashes(modemPort.editText.trim())) {
                                page.portClash()
                            } else {
                                saveReply.begin()
                                page.save(page.request())
                            }
                        }
                    }
                    Text {
                        id: status
                        objectName: "smsStatus"
                        // The room left beside the button, however long the text: it wraps
                        // there instead of widening the page.
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        wrapMode: Text.Wrap
                        text: phones.problem !== "" ? phones.problem
                                                    : page.refusedText !== "" ? page.refusedText : page.savedText
                        color: phones.problem !== "" || page.refusedText !== "" || saveReply.failure !== "" ? Theme.alarm : Theme.good
                        font.pixelSize: Theme.fontSize
                    }
                }
            }
            ColumnLayout {
                id: modemColumn
                objectName: "smsModemColumn"
                spacing: 12
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: smsColumns.stacked
                Layout.minimumWidth: smsColumns.stacked ? 0 : 300
                Layout.preferredWidth: 300
                Layout.maximumWidth: smsColumns.stacked ? Infinity : 300
                Card {
                    Layout.fillWidth: true
                    title: Lang.tr("Modem")
                    GridLayout {
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 4
                        Label { text: Lang.tr("State"); color: Theme.muted }
                        Label {
                            objectName: "modemState"
                            text: page.stateText(page.modem.smsconnected)
                            color: page.modem.smsconnected === "3" ? Theme.good : Theme.text
                            font.bold: true
                        }
                        Label { text: Lang.tr("Manufacturer"); color: Theme.muted }
                        Label { text: page.modem.manufacturer || "-" }
                        Label { text: Lang.tr("Model"); color: Theme.muted }
                        Label { text: page.modem.model || "-" }
                        Label { text: Lang.tr("Software version"); color: Theme.muted }
                        Label { text: page.modem.softwareversion || "-" }
                        Label { text: Lang.tr("Operator"); color: Theme.muted }
                        Label { text: page.modem.operator || "-" }
                        Label { text: Lang.tr("Service centre"); color: Theme.muted }
                        Label { text: page.modem.sercentreadd || "-" }
                        Label { text: Lang.tr("Signal"); color: Theme.muted }
                        // -1: the modem cannot measure the signal.
                        SignalBar {
                            visible: page.modem.signalquality !== "-1"
                            value: parseInt(page.modem.signalquality) || 0
                            Layout.preferredWidth: 120
                        }
                        Label {
                            objectName: "signalUnknown"
                            visible: page.modem.signalquality === "-1"
                            text: Lang.tr("Unknown")
                        }
                    }
                }
                Card {
                    Layout.fillWidth: true
                    title: Lang.tr("Test SMS")
                    RowLayout {
                        spacing: 8
                        CheckedField {
                            id: testPhone
                            objectName: "testPhone"
                            kind: text === "" ? "optional:phone" : "phone"
                            placeholderText: Lang.tr("Phone number")
                            Layout.preferredWidth: 160
                        }
                        Button {
                            objectName: "sendTestSms"
                            text: Lang.tr("Send")
                            enabled: testPhone.text !== "" && testPhone.problem === ""
                            onClicked: {
                                if (testPhone.text === "" || testPhone.problem !== "")
                                    return
                                page.testText = page.queuedText(page.modem.smsconnected)
                                page.sendTest(Replies.request({ testphone: testPhone.text.trim() }))
                            }
                        }
                    }
                    Text {
                        objectName: "testSmsStatus"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: testPhone.problem !== "" ? testPhone.message : page.testText
                        color: testPhone.problem !== "" || page.modem.testsms === "failed" ? Theme.alarm : Theme.muted
                        font.pixelSize: Theme.fontSize - 1
                    }
                }
            }
        }
    }
}
