pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import "replies.js" as Replies

// A live page of one tagged-value reply: the owner asks for it in onRefresh and hands
// the reply to show().
PageBase {
    id: page
    property alias fields: grid.fields
    property alias codesAsText: grid.codesAsText
    property alias inverter: grid.inverter
    // The device's active alarms under the values: for a device whose reply carries no
    // alarm items of its own (the inverter's status).
    property bool showAlarms: false
    live: true
    takesKeys: true

    // The active alarms in view, and the keyboard on the page, whose keys then scroll it.
    function showActiveAlarms() {
        takeKeyboard()
        showInView(alarmsCard)
    }

    function show(text) {
        grid.show(text)
        if (UiState.traceShown)
            console.debug(Theme.shownLog, page.objectName + ":", Replies.trace(grid.items))
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Text {
            text: page.title
            font.pixelSize: Theme.titleSize
            font.bold: true
            color: Theme.header
        }
        Card {
            Layout.fillWidth: true
            ValueList { id: grid; fillsWidth: true }
        }
        // Every condition the header counts, however many: the page scrolls to the last.
        Card {
            id: alarmsCard
            objectName: page.objectName + "_alarms"
            visible: page.showAlarms
            Layout.fillWidth: true
            title: Lang.tr("Active alarms") + (UiState.communicating && UiState.faults.length > 0
                                                ? " (" + UiState.faults.length + ")" : "")
            Text {
                objectName: page.objectName + "_alarmsNone"
                visible: !UiState.communicating || UiState.faults.length === 0
                text: UiState.communicating ? Lang.tr("No alarm is active.") : Lang.tr("Not known: no link to the device")
                color: UiState.communicating ? Theme.good : Theme.muted
                font.pixelSize: Theme.fontSize
                font.bold: UiState.communicating
            }
            Repeater {
                model: UiState.communicating ? UiState.faults : []
                delegate: Text {
                    required property var modelData
                    required property int index
                    objectName: page.objectName + "_alarm_" + index
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "⚠ " + Lang.tr(modelData.label)
                    color: Theme.alarm
                    font.pixelSize: Theme.fontSize
                    font.bold: true
                }
            }
        }
        Card {
            objectName: page.objectName + "_states"
            visible: page.showAlarms && UiState.communicating && UiState.states.length > 0
            Layout.fillWidth: true
            title: Lang.tr("Active states") + " (" + UiState.states.length + ")"
            Repeater {
                model: UiState.communicating ? UiState.states : []
                delegate: Text {
                    required property var modelData
                    required property int index
                    objectName: page.objectName + "_state_" + index
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: Lang.tr(modelData.label)
                    color: Theme.warn
                    font.pixelSize: Theme.fontSize
                    font.bold: true
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
