pragma ComponentBehavior: Bound
import QtQuick
import "fields.js" as Fields

// One part of the energy-flow diagram; a click selects it.
Rectangle {
    id: node
    property string label
    property string value
    // A second line under the value ("Charging", "Load 45.6 %"), in the warning colour
    // when it holds a value that cannot be right.
    property string note
    property bool noteWarn: false
    // The value cannot be right: marked by a sign, in the warning colour.
    property bool valueWarn: false
    property bool selected: false
    property bool active: false
    signal clicked()

    width: 126
    // Taller when a long note takes a second line.
    height: Math.max(62, lines.implicitHeight + 10)
    radius: 6
    color: selected ? "#e3eefb" : Theme.card
    border.color: selected ? Theme.accent : Theme.cardBorder
    border.width: selected ? 2 : 1

    Column {
        id: lines
        anchors.centerIn: parent
        spacing: 2
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: node.label
            color: Theme.muted
            font.pixelSize: Theme.fontSize
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: node.objectName + "_value"
            text: Fields.signedText(node.value, node.valueWarn)
            color: node.valueWarn ? Theme.warn : node.active ? Theme.accent : Theme.text
            width: node.width - 8
            horizontalAlignment: Text.AlignHCenter
            // Long values shrink to fit the box, never past it.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Theme.fontSize - 4
            font.pixelSize: Theme.fontSize + 2
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: node.objectName + "_note"
            visible: node.note !== ""
            text: Fields.breakable(node.note)
            color: node.noteWarn ? Theme.warn : Theme.muted
            width: node.width - 8
            horizontalAlignment: Text.AlignHCenter
            // The whole note, on a second line where it is long: broken between two
            // values, never inside a number.
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSize - 2
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: node.clicked()
    }
}
