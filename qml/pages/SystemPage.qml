pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "replies.js" as Replies

// Language, the serial parameters of the device port and of the modem port, and what the
// program reports about the device family and the schedule.
PageBase {
    id: page
    property string family: ""
    property string nextShutdown: ""
    property string nextStartup: ""
    signal saveLanguage(string request)
    signal savePorts(string request)
    SaveReply { id: langReply; target: UiState.bridge; settings: ["lang"] }
    SaveReply { id: portsReply; target: UiState.bridge; settings: ["ports"] }
    Connections {
        target: page
        function onShown() {
            langReply.expect()
            portsReply.expect()
        }
    }

    readonly property var deviceBauds: [
        { code: "1", text: "1200" }, { code: "2", text: "2400" }, { code: "3", text: "4800" },
        { code: "4", text: "9600" }, { code: "5", text: "19200" }, { code: "6", text: "38400" },
        { code: "7", text: "115200" }
    ]
    readonly property var modemBauds: [
        { code: "1", text: "1200" }, { code: "2", text: "2400" }, { code: "3", text: "4800" },
        { code: "4", text: "9600" }, { code: "5", text: "19200" }, { code: "6", text: "38400" },
        { code: "7", text: "115200" }
    ]
    readonly property var dataBits: [{ code: "1", text: "6" }, { code: "2", text: "7" }, { code: "3", text: "8" }]
    readonly property var parities: [
        { code: "1", text: Lang.tr("None") }, { code: "2", text: Lang.tr("Odd") }, { code: "3", text: Lang.tr("Even") }
    ]
    readonly property var stopBits: [{ code: "1", text: "1" }, { code: "2", text: "2" }]
    readonly property var languages: [{ code: "1", text: "English" }, { code: "0", text: "中文" }]

    // The serial parameters as the page shows them: each combo with its stored key.
    readonly property var portFields: [
        { combo: devBaud, key: "dev_boudrate" }, { combo: devData, key: "dev_databit" },
        { combo: devParity, key: "dev_checkbit" }, { combo: devStop, key: "dev_stopbit" },
        { combo: msgBaud, key: "msg_boudrate" }, { combo: msgData, key: "msg_databit" },
        { combo: msgParity, key: "msg_checkbit" }, { combo: msgStop, key: "msg_stopbit" }
    ]

    function showSettings(text) {
        var s = Replies.json(text)
        if (!s)
            return
        // A save of the ports that was not stored leaves them as chosen, for another try.
        var outcome = portsReply.end()
        if (outcome === "failed")
            return
        if (outcome === "stored")
            page.form.saved(portFields.map(function (f) { return f.key }))
        // The fields show what is in force again: a failure of an earlier save is past.
        langReply.expect()
        portsReply.expect()
        page.form.fill("lang", function () { language.select(s.lang) }, function () { return language.code })
        portFields.forEach(function (f) {
            page.form.fill(f.key, function () { f.combo.select(s[f.key]) }, function () { return f.combo.code })
        })
        console.debug(Theme.shownLog, "system:", text)
    }

    function showScheduleTime(text) {
        var s = Replies.json(text)
        nextShutdown = s ? s.nextShutdownTime : ""
        nextStartup = s ? s.nextStartupTime : ""
    }

    function familyText(code) {
        if (code === "0")
            return Lang.tr("Three-phase UPS")
        if (code === "1")
            return Lang.tr("Single-phase UPS")
        if (code === "2")
            return Lang.tr("Inverter")
        return code
    }

    function portRequest() {
        return Replies.request({
            dev_boudrate: devBaud.code, dev_databit: devData.code, dev_checkbit: devParity.code,
            dev_stopbit: devStop.code, msg_boudrate: msgBaud.code, msg_databit: msgData.code,
            msg_checkbit: msgParity.code, msg_stopbit: msgStop.code
        })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        PageTitle { text: page.title; unsaved: page.unsaved }
        Card {
            Layout.fillWidth: true
            title: Lang.tr("Language")
            RowLayout {
                spacing: 12
                Layout.fillWidth: true
                CodeCombo {
                    id: language
                    objectName: "language"
                    choices: page.languages
                    otherCode: "1"
                    onEdited: page.form.touch("lang")
                }
                Button {
                    objectName: "saveLanguage"
                    text: Lang.tr("Apply")
                    onClicked: {
                        langReply.expect()
                        page.saveLanguage(Replies.request({ lang: language.code }))
                        if (langReply.failure === "")
                            page.form.saved(["lang"])
                    }
                }
                Text {
                    objectName: "languageSaveFailure"
                    // The room left in the row: a long reason wraps instead of widening the page.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    wrapMode: Text.Wrap
                    text: langReply.text
                    color: Theme.alarm
                    font.pixelSize: Theme.fontSize
                }
            }
        }
        Card {
            Layout.fillWidth: true
            title: Lang.tr("Serial ports")
            GridLayout {
                columns: 5
                columnSpacing: 12
                rowSpacing: 6
                Item { width: 1; height: 1 }
                Repeater {
                    model: ["Baud rate", "Data bits", "Parity", "Stop bits"]
                    delegate: Text {
                        required property string modelData
                        text: Lang.tr(modelData)
                        color: Theme.muted
                        font.pixelSize: Theme.fontSize
                    }
                }
                Text { text: Lang.tr("Device port"); color: Theme.text; font.pixelSize: Theme.fontSize }
                CodeCombo { id: devBaud; objectName: "devBaud"; choices: page.deviceBauds; otherCode: "7"; implicitWidth: Math.max(64, fittingWidth); onEdited: page.form.touch("dev_boudrate") }
                CodeCombo { id: devData; choices: page.dataBits; otherCode: "3"; implicitWidth: Math.max(64, fittingWidth); onEdited: page.form.touch("dev_databit") }
                CodeCombo { id: devParity; choices: page.parities; otherCode: "1"; implicitWidth: Math.max(64, fittingWidth); onEdited: page.form.touch("dev_checkbit") }
                CodeCombo { id: devStop; choices: page.stopBits; otherCode: "1"; implicitWidth: Math.max(64, fittingWidth); onEdited: page.form.touch("dev_stopbit") }
                Text { text: Lang.tr("Modem port"); color: Theme.text; font.pixelSize: Theme.fontSize }
                CodeCombo { id: msgBaud; objectName: "msgBaud"; choices: page.modemBauds; otherCode: "4"; implicitWidth: Math.max(64, fittingWidth); onEdited: page.form.touch("msg_boudrate") }
                CodeCombo { id: msgData; choices: page.dataBits; otherCode: "3"; implicitWidth: Math.max(64, fittingWidth); onEdited: page.form.touch("msg_databit") }
                CodeCombo { id: msgParity; choices: page.parities; otherCode: "1"; implicitWidth: Math.max(64, fittingWidth); onEdited: page.form.touch("msg_checkbit") }
                CodeCombo { id: msgStop; choices: page.stopBits; otherCode: "1"; implicitWidth: Math.max(64, fittingWidth); onEdited: page.form.touch("msg_stopbit") }
            }
            Button {
                objectName: "savePorts"
                text: Lang.tr("Save")
                onClicked: {
                    portsReply.begin()
                    page.savePorts(page.portRequest())
                }
            }
            Text {
                objectName: "portsSaveFailure"
                // The card's width: a long reason wraps instead of widening the page.
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                wrapMode: Text.Wrap
                text: portsReply.text
                color: Theme.alarm
                font.pixelSize: Theme.fontSize
            }
        }
        Card {
            Layout.fillWidth: true
            title: Lang.tr("Device and schedule")
            GridLayout {
                columns: 2
                columnSpacing: 16
                rowSpacing: 5
                Text { text: Lang.tr("Device family"); color: Theme.muted; font.pixelSize: Theme.fontSize }
                Text { objectName: "family"; text: page.familyText(page.family); font.pixelSize: Theme.fontSize; font.bold: true }
                Text { text: Lang.tr("Next shutdown"); color: Theme.muted; font.pixelSize: Theme.fontSize }
                Text { text: page.nextShutdown || "-"; font.pixelSize: Theme.fontSize; font.bold: true }
                Text { text: Lang.tr("Next start-up"); color: Theme.muted; font.pixelSize: Theme.fontSize }
                Text { text: page.nextStartup || "-"; font.pixelSize: Theme.fontSize; font.bold: true }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
