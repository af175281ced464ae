pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A combo box with a drawn arrow, for the same reason as Check. `edited` says that the
// user chose an entry or typed into an editable one, never that a page set it.
ComboBox {
    id: combo
    signal edited()
    onActivated: edited()
    // An editable port list from a settings reply's `comName` ({ com, selected }): the
    // ports found, with the one in force shown even when it is not among them.
    function showPorts(comName) {
        var ports = comName && Array.isArray(comName.com) ? comName.com.slice() : []
        var selected = comName ? comName.selected : ""
        if (selected && ports.indexOf(selected) < 0)
            ports.push(selected)
        combo.model = ports
        combo.currentIndex = ports.indexOf(selected)
        combo.editText = selected
    }
    // The typed text's frame ends before the arrow, which is narrower than the style's own.
    rightPadding: leftPadding + indicator.width + 12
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
