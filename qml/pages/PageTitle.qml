pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// A page's title; on a form, beside it the word that the form holds changes not yet saved.
RowLayout {
    id: heading
    property string text
    property bool unsaved: false
    // What the word says: a page without a Save button names what keeps the changes.
    property string note: Lang.tr("Unsaved changes: they stay here until you save them")
    spacing: 14
    Layout.fillWidth: true
    Text {
        text: heading.text
        // As tall as the note beside it, shown or not: the page below does not move as
        // the note comes and goes.
        Layout.preferredHeight: Math.max(implicitHeight, note.implicitHeight)
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.titleSize
        font.bold: true
        color: Theme.header
    }
    Rectangle {
        id: note
        objectName: "unsavedNote"
        visible: heading.unsaved
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: noteText.implicitWidth + 16
        implicitHeight: noteText.implicitHeight + 6
        radius: height / 2
        color: "#fff3e0"
        border.color: Theme.warn
        Text {
            id: noteText
            objectName: "unsavedNoteText"
            anchors.centerIn: parent
            text: heading.note
            color: Theme.warn
            font.pixelSize: Theme.fontSize - 1
        }
    }
    Item { Layout.fillWidth: true }
}
