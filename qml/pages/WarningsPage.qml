pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "replies.js" as Replies
import "fields.js" as Fields

// The on-screen event list, newest first, coloured by the kind the program gives each
// event, and the button that clears it (after a question: the list is the only on-screen
// record of what happened). The program keeps the newest events only, so an alarm that
// came before them is not here: the page says so and leads to the Status page, which
// lists every alarm active now, and the event log keeps every event.
PageBase {
    id: page
    live: true
    property var warnings: []
    signal clearRequested()
    signal activeAlarmsRequested()
    // How many events the program keeps for this list.
    readonly property int kept: 8

    function show(text) {
        var list = Replies.json(text)
        warnings = Array.isArray(list) ? list : []
        console.debug(Theme.shownLog, "warnings: count=" + warnings.length)
    }

    function cleared() {
        warnings = []
    }

    // "alarm", "state", "recovery" or "info", as the program decided by the event's code;
    // a line without one draws attention rather than pass for good news.
    function kindOf(line) {
        var k = line.kind
        return k === "state" || k === "recovery" || k === "info" ? k : "alarm"
    }
    function kindColor(kind) {
        return kind === "recovery" ? Theme.good : kind === "info" ? Theme.accent
             : kind === "state" ? Theme.warn : Theme.alarm
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: page.title
                font.pixelSize: Theme.titleSize
                font.bold: true
                color: Theme.header
                Layout.fillWidth: true
            }
            Button {
                objectName: "clearWarnings"
                text: Lang.tr("Clear warnings")
                enabled: page.warnings.length > 0
                onClicked: confirm.ask()
            }
        }
        RowLayout {
            objectName: "activeAlarmsNote"
            visible: page.warnings.length > 0 && UiState.communicating && UiState.faults.length > 0
            Layout.fillWidth: true
            spacing: 12
            Text {
                objectName: "activeAlarmsNoteText"
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                wrapMode: Text.WordWrap
                text: Lang.tr("Alarms active now: %1. The Status page lists every one of them.").arg(UiState.faults.length)
                color: Theme.alarm
                font.pixelSize: Theme.fontSize
                font.bold: true
            }
            Button {
                objectName: "showActiveAlarms"
                text: Lang.tr("Show active alarms")
                onClicked: page.activeAlarmsRequested()
            }
        }
        Card {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // An empty list is no all-clear: what the device reports now is said with it.
            Text {
                id: emptyText
                objectName: "noWarnings"
                readonly property bool attention: UiState.needsAttention
                visible: page.warnings.length === 0
                text: UiState.comm === "3" ? Lang.tr("The list is empty, but the link to the device is lost.")
                    : attention ? Lang.tr("The list is empty, but alarms are still active:")
                    : Lang.tr("No warnings.")
                color: attention ? Theme.alarm : Theme.muted
                font.pixelSize: Theme.fontSize
                font.bold: attention
            }
            Repeater {
                model: page.warnings.length === 0 && UiState.communicating ? UiState.faults : []
                delegate: Text {
                    required property var modelData
                    required property int index
                    objectName: "activeAlarm_" + index
                    text: "⚠ " + Lang.tr(modelData.label)
                    color: Theme.alarm
                    font.pixelSize: Theme.fontSize
                }
            }
            Repeater {
                model: page.warnings
                delegate: RowLayout {
                    id: line
                    required property var modelData
                    required property int index
                    readonly property string kind: page.kindOf(modelData)
                    spacing: 20
                    // A long line (a folder that cannot be written, with why) wraps within
                    // the list, its time and mark beside its first line.
                    Layout.fillWidth: true
                    Text {
                        text: Fields.dateTimeText(line.modelData.date)
                        color: Theme.muted
                        font.pixelSize: Theme.fontSize
                        Layout.preferredWidth: 130
                        Layout.alignment: Qt.AlignTop
                    }
                    Rectangle {
                        Layout.preferredWidth: 8
                        Layout.preferredHeight: 8
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 5
                        radius: 4
                        color: page.kindColor(line.kind)
                    }
                    Text {
                        objectName: "warning_" + line.index
                        property string kind: line.kind
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        wrapMode: Text.Wrap
                        text: line.modelData.description
                        color: line.kind === "alarm" ? Theme.alarm : line.kind === "state" ? Theme.warn : Theme.text
                        font.pixelSize: Theme.fontSize
                        font.bold: line.kind === "alarm"
                    }
                }
            }
            Text {
                objectName: "warningsKept"
                visible: page.warnings.length >= page.kept
                Layout.fillWidth: true
                Layout.topMargin: 6
                wrapMode: Text.WordWrap
                text: Lang.tr("The list keeps the %1 newest events; History › Events keeps them all.").arg(page.kept)
                color: Theme.muted
                font.pixelSize: Theme.fontSize - 1
            }
        }
    }

    Question {
        id: confirm
        objectName: "clearWarningsQuestion"
        acceptName: "confirmClearWarnings"
        rejectName: "cancelClearWarnings"
        title: Lang.tr("Clear warnings")
        text: Lang.tr("Clear the list? Active alarms stay in the header.")
        acceptText: Lang.tr("Clear")
        risky: true
        onAccepted: page.clearRequested()
    }
}
