pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "replies.js" as Replies
import "checks.js" as Checks

// Commands to the device: battery tests, the on/off commands with their two times, the
// manual bypass, the discharge depth and the working mode's hour bands. Only the controls
// the device announces are enabled; every command that cuts the output or the protection
// asks first, saying what happens and when. The word goes to the device's queue only
// once the question is answered yes.
PageBase {
    id: page
    // The parts of the replies; null until the device has reported its settings.
    property var controls: null
    property var other: null
    property string mode: ""
    // Once the device's settings block has been read with the mode: before, the mode reply
    // holds a start-up value, not the device's.
    property bool modeKnown: false
    // The last word this window put in the device's queue, as { text, detail, linked }:
    // its button's text, what it carried, and whether the link was up as it went. The
    // device takes one word every two seconds.
    property var lastSent: null
    signal sendControl(string request)
    signal setBypass(string request)
    signal setDepth(string request)
    signal setMode(string request)
    // A command whose setting was not stored is not sent either; this says so. The
    // program answers before the request returns, so a sender reads it right after.
    SaveReply { id: saveReply; target: UiState.device; settings: ["bypass", "depth", "longcontrol"]; sendsCommand: true }
    Connections {
        target: page
        function onShown() { saveReply.expect() }
    }

    // Before the device has reported its settings (or with the link lost), the family the
    // window knows decides which commands the page offers.
    readonly property bool inverter: controls !== null
                                     ? controls.onOffSet !== undefined && controls.onOffSet.turnOnInverter !== undefined
                                     : UiState.family === "inverter"
    // The word behind each button: its reply flag, its text, the time field it carries out
    // (`uses`), and for a command that cuts the output or the protection the question's
    // title and what happens ("%1" the countdown in minutes).
    readonly property var testCommands: [
        { word: "selfTest1Min", flag: "selfTest1MinFlag", text: "One-minute test" },
        { word: "dischargeLow", flag: "dischargeFlag", text: "Discharge to low voltage",
          title: "Discharge the battery to low voltage?",
          what: "The battery is run down to its low-voltage limit. Should the mains fail during the test or soon after it, the battery has little or no time left to carry the load." },
        { word: "cancelTest", flag: "cancelTestFlag", text: "Cancel test" }
    ]
    readonly property var upsOnOff: [
        { word: "countdownOffInverter", flag: "countdownOffInverterFlag", text: "Shut down after the countdown", uses: "countdown",
          title: "Turn the power off?",
          what: "The output goes off %1 min after the device takes the command: the equipment on it loses its power." },
        { word: "delayOnInverter", flag: "delayOnInverterFlag", text: "Start up after the delay", uses: "delay" },
        { word: "cancelShutdown", flag: "cancelShutdownFlag", text: "Cancel shutdown" },
        { word: "startupInverter", flag: "startupInverterFlag", text: "Start up now" }
    ]
    readonly property var inverterOnOff: [
        { word: "turnOnInverter", flag: "turnOnInverter", text: "Turn the inverter on" },
        { word: "turnOffInverter", flag: "turnOffInverter", text: "Turn the inverter off",
          title: "Turn the power off?",
          what: "The inverter's output goes off as soon as the device takes the command: the equipment on it loses its power." },
        { word: "cancelShutdown", flag: "cancelShutdownFlag", text: "Cancel shutdown" },
        { word: "cancelAlarmVoice", flag: "cancelAlarmVoice", text: "Silence the alarm" }
    ]
    readonly property var bypassCommand: {
        "text": "Switch to bypass", "title": "Switch the output to bypass?",
        "what": "The output is fed straight from the mains, without the device's protection: a disturbance of the mains reaches the equipment, and a mains failure cuts its power until the bypass is left."
    }
    // The device takes one word from its queue every two seconds.
    readonly property string whenText: "The device carries it out as soon as it takes the command from its queue, within a few seconds."

    function showControls(text) {
        var s = Replies.json(text)
        controls = s && s.testSet ? s : null
        if (controls && controls.onOffSet && controls.onOffSet.countdownOffITime !== undefined) {
            var times = controls.onOffSet
            page.form.fill("countdown", function () { countdown.text = times.countdownOffITime }, function () { return countdown.text })
            page.form.fill("delay", function () { delay.text = times.delayStartITime }, function () { return delay.text })
        }
        console.debug(Theme.shownLog, "controls:", text)
    }

    function showSettings(text) {
        var s = Replies.json(text)
        other = s && s.otherSet ? s.otherSet : null
        if (other) {
            var reported = other
            page.form.fill("depth", function () { depth.text = reported.disDepthVol }, function () { return depth.text })
        }
    }

    // What this window last asked of the bypass and what the device says (the UPS status
    // bit 19, "on bypass"): the two differ until the device has switched, or when it
    // refused. The stored setting cannot tell: a folder where nothing was ever sent
    // holds "on" too.
    readonly property int onBypassBit: 19
    property string bypassSent: ""
    readonly property string bypassReported: !UiState.communicating ? "unknown"
        : UiState.family === "inverter" ? "unreported"
        : UiState.active.indexOf(onBypassBit) >= 0 ? "on" : "off"
    function bypassSentText() {
        return bypassSent === "on" ? Lang.tr("Switch to bypass") : bypassSent === "off" ? Lang.tr("Leave bypass") : "-"
    }
    function bypassReportedText() {
        if (bypassReported === "on")
            return Lang.tr("On bypass")
        if (bypassReported === "off")
            return Lang.tr("Not on bypass")
        if (bypassReported === "unreported")
            return Lang.tr("Not reported by this device")
        return Lang.tr("Not known: no link to the device")
    }
    function setBypassTo(on) {
        saveReply.expect()
        setBypass(Replies.request({ manBypassSwitch: on ? "0" : "1" }))
        if (saveReply.failure !== "")
            return
        bypassSent = on ? "on" : "off"
        noteSent(on ? "Switch to bypass" : "Leave bypass", "")
    }

    function noteSent(text, detail) {
        lastSent = { text: text, detail: detail, linked: UiState.communicating }
    }
    // "Sent to the device's queue: ...", and whether the link has been down since.
    function lastSentText() {
        if (lastSent === null)
            return ""
        var line = Lang.tr("Sent to the device's queue:") + " " + Lang.tr(lastSent.text)
            + (lastSent.detail !== "" ? " " + lastSent.detail : "")
        if (!lastSent.linked)
            return line + " (" + Lang.tr("sent while the link was down: the device may not have taken it") + ")"
        if (!UiState.communicating)
            return line + " (" + Lang.tr("before the link was lost") + ")"
        return line
    }

    function showMode(flag, bands) {
        mode = flag
        // The inverter reports no working mode: its reply holds a value of the program's.
        if (other !== null && UiState.communicating && !inverter)
            modeKnown = true
        var b = String(bands).split("#")
        page.form.fill("bands", function () {
            page.bandValues = [parseInt(b[0], 10) || 0, parseInt(b[1], 10) || 0, parseInt(b[2], 10) || 0]
        }, function () { return page.bandValues })
    }

    // Each hour band is a word whose bit i stands for hour i of the band (the band of
    // hours 8 to 15 has hour 8 in bit 0): set, the working mode applies in that hour.
    // Bits above the eighth are kept as the device sent them.
    property var bandValues: [0, 0, 0]
    readonly property int hoursPerBand: 8
    function hourOn(band, hour) { return (bandValues[band] >> hour) & 1 }
    function toggleHour(band, hour) {
        var v = bandValues.slice()
        v[band] = v[band] ^ (1 << hour)
        bandValues = v
        page.form.touch("bands")
    }
    // The hours of a band in words: "every hour", "no hour", or runs such as "4–7 h, 9 h"
    // ("4–7 时、9 时" in Chinese).
    function bandText(band) {
        var v = bandValues[band] & 0xff
        if (v === 0xff)
            return Lang.tr("every hour")
        if (v === 0)
            return Lang.tr("no hour")
        var runs = []
        var start = -1
        for (var h = 0; h <= hoursPerBand; ++h) {
            var on = h < hoursPerBand && ((v >> h) & 1)
            if (on && start < 0)
                start = h
            if (!on && start >= 0) {
                var first = band * hoursPerBand + start
                var last = band * hoursPerBand + h - 1
                runs.push(first === last ? Lang.tr("%1 h").arg(first) : Lang.tr("%1–%2 h").arg(first).arg(last))
                start = -1
            }
        }
        return runs.join(Lang.tr(", "))
    }

    // Why a card of a setting is greyed out, "" when it is not: no settings reported yet,
    // or a device that does not offer the setting.
    function unavailableText(flag) {
        if (other === null)
            return UiState.communicating ? Lang.tr("Shown once the device has reported its settings.")
                                         : Lang.tr("Not known: no link to the device")
        return other[flag] === "1" ? "" : Lang.tr("This device does not offer this setting.")
    }
    // The line under a time field of the on/off card that says what is wrong with it;
    // hidden while nothing is.
    component FieldProblem: Text {
        id: problemLine
        required property CheckedField field
        visible: text !== ""
        text: problemLine.field.message
        color: Theme.alarm
        font.pixelSize: Theme.fontSize
        Layout.columnSpan: 2
    }
    // A card's line that says why it is greyed out; hidden when it is not.
    component Unavailable: Text {
        id: reason
        required property string flag
        visible: text !== ""
        text: page.unavailableText(reason.flag)
        color: Theme.muted
        font.pixelSize: Theme.fontSize
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    function flagOn(set, key) {
        return controls !== null && controls[set] !== undefined && controls[set][key] === "1"
    }

    function modeText(flag) {
        if (flag === "photovoltaic")
            return Lang.tr("Photovoltaic")
        if (flag === "Grid")
            return Lang.tr("Grid")
        if (flag === "Antireflux")
            return Lang.tr("Anti-reflux")
        return Lang.tr("Unknown")
    }

    // The times travel with every word and the request stores them: a field that does not
    // hold a storable time keeps the one the device last reported, so a word that does not
    // use it (cancelling a pending shutdown) is never held up by it.
    function timeToSend(field, reported) {
        return field.problem === "" ? field.text : reported !== undefined ? reported : "0"
    }
    function send(command) {
        var word = command.word
        var times = controls && controls.onOffSet ? controls.onOffSet : {}
        saveReply.expect()
        // The request stores the times it carries: once stored, those fields follow the
        // stored ones again; one the user is still correcting keeps what was typed, and all
        // do when the save failed, for another try.
        var carried = [{ key: "countdown", field: countdown }, { key: "delay", field: delay }]
                      .filter(function (t) { return t.field.problem === "" })
                      .map(function (t) { return t.key })
        sendControl(Replies.request({ longctlSelected: word,
                                      countdownOffITime: timeToSend(countdown, times.countdownOffITime),
                                      delayStartITime: timeToSend(delay, times.delayStartITime) }))
        if (saveReply.failure !== "")
            return
        page.form.saved(carried)
        noteSent(command.text, "")
    }
    function fieldOf(command) {
        return command.uses === "countdown" ? countdown : command.uses === "delay" ? delay : null
    }
    // A word whose own time is missing is not sent: its field is marked and takes the keyboard.
    function tryCommand(command) {
        var field = fieldOf(command)
        if (field !== null && field.problem !== "") {
            field.insist = true
            field.forceActiveFocus(Qt.OtherFocusReason)
            return
        }
        ask(command)
    }

    function whatHappens(command) {
        var what = Lang.tr(command.what)
        return what.indexOf("%1") >= 0 ? what.arg(countdown.text) : what
    }

    function ask(command) {
        if (command.what === undefined) {
            send(command)
            return
        }
        confirm.command = command
        confirm.ask()
    }

    Question {
        id: confirm
        objectName: "confirmPowerOff"
        acceptName: "confirmCommand"
        rejectName: "cancelCommand"
        property var command: null
        title: command ? Lang.tr(command.title) : ""
        text: command ? page.whatHappens(command) + "\n\n" + Lang.tr(page.whenText) : ""
        acceptText: command ? Lang.tr(command.text) : ""
        risky: true
        onAccepted: {
            if (command === page.bypassCommand)
                page.setBypassTo(true)
            else if (command)
                page.send(command)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        PageTitle {
            text: page.title
            unsaved: page.unsaved
            // Nothing here is saved by a button of its own: Apply and the commands take it.
            note: Lang.tr("Not applied yet: they stay here until you apply them or send the command that uses them")
        }
        Text {
            visible: page.controls === null
            text: Lang.tr("The controls are offered once the device has reported its settings.")
            color: Theme.muted
            font.pixelSize: Theme.fontSize
        }
        // Until a later command goes out: the latest one the device did not get.
        Text {
            objectName: "controlsCommandNotSent"
            visible: text !== ""
            text: UiState.unsentText()
            color: Theme.alarm
            font.pixelSize: Theme.fontSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            objectName: "controlsSaveFailure"
            visible: text !== ""
            // The page's width: a long reason wraps instead of widening the page.
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            wrapMode: Text.Wrap
            text: saveReply.text
            color: Theme.alarm
            font.pixelSize: Theme.fontSize
        }
        GridLayout {
            id: columnsGrid
            // Both columns keep their widths whatever their texts say (the link state, the
            // last word sent): the left takes what the right leaves. Where the page is too
            // narrow for the left's time fields beside the right, the right goes below.
            readonly property int rightWidth: 300
            readonly property bool stacked: page.width < rightWidth + columnSpacing + timesGrid.implicitWidth + 24
            columns: stacked ? 1 : 2
            columnSpacing: 12
            rowSpacing: 12
            Layout.fillWidth: true
            ColumnLayout {
                objectName: "controlsLeftColumn"
                spacing: 12
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Card {
                    Layout.fillWidth: true
                    title: Lang.tr("Battery test")
                    Flow {
                        spacing: 8
                        Layout.fillWidth: true
                        Repeater {
                            model: page.testCommands
                            delegate: Button {
                                required property var modelData
                                objectName: "control_" + modelData.word
                                text: Lang.tr(modelData.text)
                                enabled: page.flagOn("testSet", modelData.flag)
                                onClicked: page.ask(modelData)
                            }
                        }
                    }
                }
                Card {
                    Layout.fillWidth: true
                    title: Lang.tr("On and off")
                    GridLayout {
                        id: timesGrid
                        visible: !page.inverter
                        // Empty until the device has reported its times: nothing to correct yet.
                        enabled: page.controls !== null
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 4
                        Label { text: Lang.tr("Countdown before shutdown (min)") }
                        CheckedField {
                            id: countdown
                            objectName: "countdownTime"
                            kind: "whole"
                            min: 0
                            max: 65535
                            emptyWaits: true
                            onTextEdited: page.form.touch("countdown")
                        }
                        // Each time's problem on the line under its own field.
                        FieldProblem { objectName: "countdownProblem"; field: countdown }
                        Label { text: Lang.tr("Delay before start-up (min)") }
                        CheckedField {
                            id: delay
                            objectName: "delayTime"
                            kind: "whole"
                            min: 0
                            max: 65535
                            emptyWaits: true
                            onTextEdited: page.form.touch("delay")
                        }
                        FieldProblem { objectName: "delayProblem"; field: delay }
                    }
                    Flow {
                        spacing: 8
                        Layout.fillWidth: true
                        Repeater {
                            model: page.inverter ? page.inverterOnOff : page.upsOnOff
                            delegate: Button {
                                required property var modelData
                                objectName: "control_" + modelData.word
                                text: Lang.tr(modelData.text)
                                // A time the user is typing wrong holds up the word that uses it only;
                                // an empty one is marked when the word is tried.
                                readonly property Item timeField: page.inverter ? null : page.fieldOf(modelData)
                                enabled: page.flagOn("onOffSet", modelData.flag)
                                         && (timeField === null || timeField.problem === "" || timeField.text === "")
                                onClicked: page.tryCommand(modelData)
                            }
                        }
                    }
                }
                Text {
                    objectName: "lastSent"
                    visible: page.lastSent !== null
                    text: page.lastSentText()
                    color: Theme.muted
                    font.pixelSize: Theme.fontSize
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
            ColumnLayout {
                objectName: "controlsRightColumn"
                spacing: 12
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: columnsGrid.stacked
                Layout.minimumWidth: columnsGrid.stacked ? 0 : columnsGrid.rightWidth
                Layout.preferredWidth: columnsGrid.rightWidth
                Layout.maximumWidth: columnsGrid.stacked ? Infinity : columnsGrid.rightWidth
                Card {
                    Layout.fillWidth: true
                    title: Lang.tr("Manual bypass")
                    enabled: page.other !== null && page.other.manBypassFlag === "1"
                    Unavailable { objectName: "bypassUnavailable"; flag: "manBypassFlag" }
                    GridLayout {
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 2
                        Layout.fillWidth: true
                        Label { text: Lang.tr("The device reports"); color: Theme.muted }
                        Label {
                            objectName: "bypassReported"
                            text: page.bypassReportedText()
                            font.bold: true
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                        Label { visible: page.bypassSent !== ""; text: Lang.tr("Last sent"); color: Theme.muted }
                        Label {
                            objectName: "bypassSent"
                            visible: page.bypassSent !== ""
                            text: page.bypassSentText()
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                    }
                    RowLayout {
                        Button {
                            objectName: "bypassOn"
                            text: Lang.tr("Switch to bypass") + "…"
                            onClicked: page.ask(page.bypassCommand)
                        }
                        Button {
                            objectName: "bypassOff"
                            text: Lang.tr("Leave bypass")
                            onClicked: page.setBypassTo(false)
                        }
                    }
                }
                Card {
                    Layout.fillWidth: true
                    title: Lang.tr("Discharge depth (V)")
                    enabled: page.other !== null && page.other.disDepthFlag === "1"
                    Unavailable { objectName: "depthUnavailable"; flag: "disDepthFlag" }
                    RowLayout {
                        CheckedField { id: depth; objectName: "dischargeDepth"; kind: "volts"; onTextEdited: page.form.touch("depth") }
                        Button {
                            objectName: "applyDepth"
                            text: Lang.tr("Apply")
                            enabled: depth.problem === ""
                            onClicked: {
                                saveReply.expect()
                                page.setDepth(Replies.request({ dischargedepth: Checks.hundredths(depth.text) }))
                                if (saveReply.failure !== "")
                                    return
                                page.form.saved(["depth"])
                                page.noteSent("Discharge depth", Number(depth.text).toFixed(2) + " V")
                            }
                        }
                    }
                    Text {
                        visible: depth.problem !== ""
                        text: depth.message
                        color: Theme.alarm
                        font.pixelSize: Theme.fontSize
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
                Card {
                    objectName: "workingMode"
                    Layout.fillWidth: true
                    title: !page.modeKnown || page.inverter ? Lang.tr("Working mode")
                                                            : Lang.tr("Working mode") + ": " + page.modeText(page.mode)
                    Label {
                        objectName: "workingModeUnreported"
                        visible: page.inverter
                        text: Lang.tr("The device reports") + ": " + Lang.tr("Not reported by this device")
                        color: Theme.muted
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "workingModeStale"
                        visible: page.modeKnown && !page.inverter && !UiState.communicating
                        text: Lang.tr("As the device reported it before the link was lost.")
                        color: Theme.warn
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    enabled: page.other !== null && page.other.invertModelFlag === "1" && page.mode !== ""
                    // Why it is greyed out, as on the other cards; a mode not reported yet too.
                    Unavailable {
                        objectName: "modeUnavailable"
                        flag: "invertModelFlag"
                        text: page.unavailableText(flag) !== "" ? page.unavailableText(flag)
                            : page.mode === "" ? Lang.tr("Shown once the device has reported its settings.") : ""
                    }
                    Label {
                        text: Lang.tr("The hours in which the mode applies:")
                        color: Theme.muted
                    }
                    Repeater {
                        model: 3
                        delegate: ColumnLayout {
                            id: bandRow
                            required property int index
                            spacing: 0
                            Row {
                                spacing: 1
                                Repeater {
                                    model: page.hoursPerBand
                                    delegate: Button {
                                        id: hourButton
                                        required property int index
                                        readonly property int hour: bandRow.index * page.hoursPerBand + index
                                        objectName: "hour_" + hour
                                        // Drawn as on while the mode applies in the hour.
                                        highlighted: page.hourOn(bandRow.index, index)
                                        onClicked: page.toggleHour(bandRow.index, hourButton.index)
                                        text: hour
                                        implicitWidth: 32
                                        implicitHeight: 26
                                        padding: 0
                                        font.pixelSize: Theme.fontSize - 2
                                    }
                                }
                            }
                            Text {
                                objectName: "bandText" + bandRow.index
                                text: page.bandText(bandRow.index)
                                color: Theme.text
                                font.pixelSize: Theme.fontSize - 1
                            }
                        }
                    }
                    Button {
                        objectName: "applyMode"
                        text: Lang.tr("Apply")
                        onClicked: {
                            page.form.saved(["bands"])
                            page.noteSent("Working mode hours", "")
                            page.setMode(Replies.request({ model_setting: page.bandValues.join("#") }))
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
