pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A combo box with a drawn arrow, for the same reason as Check. `edited` says that the
// user chose an entry or typed into an editable one, never that a page set it.
ComboBox {
    id: combo
    signal edited()
    onActivated: edited()
    indicator: Text {
        x: combo.width - width - 8
        y: (combo.height - height) / 2
        text: "▾"
        color: combo.enabled ? Theme.text : Theme.muted
        font.pixelSize: 13
    }
    property Connections typing: Connections {
        target: combo.editable ? combo.contentItem : null
        ignoreUnknownSignals: true
        function onTextEdited() { combo.edited() }
    }
}
