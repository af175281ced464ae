pragma ComponentBehavior: Bound
import QtQuick

// A page of the content area. It asks for its data each time it is shown and, while it
// is shown and live, every `interval` ms; while the window is minimized or hidden it
// asks for nothing, and asks at once when the window is back. A page that follows the
// device asks when the device values changed instead, and every `slowInterval` ms for
// what it cannot see change.
Item {
    id: page
    property string title
    property bool live: false
    property int interval: 2000
    property bool followsDevice: false
    // What the user changed on the page's form and has not saved; a page without a form
    // leaves it empty.
    readonly property FormState form: FormState {}
    readonly property bool unsaved: form.unsaved
    // A whole turn of the poll plan, in which every block of the device is read once.
    property int slowInterval: 20000
    // Each time the page comes into view, then refresh.
    signal shown()
    signal refresh()

    function showUp() {
        shown()
        refresh()
    }
    onVisibleChanged: if (visible) showUp()
    // Not while the page is still being built: layouts miss the rows added then.
    Component.onCompleted: if (visible) Qt.callLater(showUp) // qmllint disable

    Timer {
        interval: page.followsDevice ? page.slowInterval : page.interval
        repeat: true
        running: page.visible && page.live && UiState.onScreen
        onTriggered: page.refresh()
    }
    Connections {
        target: UiState
        function onOnScreenChanged() {
            if (UiState.onScreen && page.visible && page.live)
                page.refresh()
        }
        function onDeviceRevisionChanged() {
            if (page.followsDevice && UiState.onScreen && page.visible && page.live)
                page.refresh()
        }
    }
}
