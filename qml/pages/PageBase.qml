pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A page of the content area. It asks for its data each time it is shown and, while it
// is shown and live, every `interval` ms; while the window is minimized or hidden it
// asks for nothing, and asks at once when the window is back. A page that follows the
// device asks when the device values changed instead, and every `slowInterval` ms for
// what it cannot see change.
//
// What a page holds scrolls within its frame where it is taller than the window leaves
// room for (a small screen, a long alarm list): by the wheel, by the scroll bar, and by
// PageUp/PageDown, Home/End and the arrows wherever the item with the keyboard does not
// take them itself. The item that takes the keyboard is scrolled into view, so Tab never
// leaves the user in a field they cannot see. Where the content is shorter, it is
// stretched to the frame, so fill-height parts (a chart, a list card) still fill it.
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
    // The page's own items go into the scrolled body; a question (`overPage`) stays over
    // the frame instead, in view however far the page was scrolled.
    default property alias content: body.data
    readonly property bool scrolls: view.contentHeight > view.height + 0.5
    // Each time the page comes into view, then refresh.
    signal shown()
    signal refresh()

    // One arrow press moves about a line of text; a page keeps this much of what was in
    // view, so the eye finds its place again.
    readonly property int lineStep: 40
    readonly property int pageOverlap: 40
    // Room kept above and below an item scrolled into view (its focus frame, its label).
    readonly property int revealMargin: 12

    function showUp() {
        if (UiState.traceShown)
            console.debug(Theme.shownLog, "page shown: " + objectName)
        shown()
        refresh()
    }
    onVisibleChanged: if (visible) showUp()
    // Not while the page is still being built: layouts miss the rows added then.
    Component.onCompleted: {
        for (var i = body.children.length - 1; i >= 0; --i) {
            var child = body.children[i]
            if (child.overPage === true)
                child.parent = page
        }
        if (visible)
            Qt.callLater(showUp) // qmllint disable
    }

    function scrollTo(y) {
        view.contentY = Math.max(0, Math.min(y, view.contentHeight - view.height))
    }
    // A scrolling key: true when it moved (or would have moved) the page.
    function scrollKey(key) {
        if (key === Qt.Key_PageDown)
            scrollTo(view.contentY + Math.max(lineStep, view.height - pageOverlap))
        else if (key === Qt.Key_PageUp)
            scrollTo(view.contentY - Math.max(lineStep, view.height - pageOverlap))
        else if (key === Qt.Key_Down)
            scrollTo(view.contentY + lineStep)
        else if (key === Qt.Key_Up)
            scrollTo(view.contentY - lineStep)
        else if (key === Qt.Key_Home)
            scrollTo(0)
        else if (key === Qt.Key_End)
            scrollTo(view.contentHeight)
        else
            return false
        return true
    }
    // Brings the part of `item` from `top` to `top + height` (its whole height when left
    // out) into view, moving the page as little as that takes.
    function reveal(item, top, height) {
        if (item === null || !page.visible)
            return
        var from = item.mapToItem(body, 0, top === undefined ? 0 : top).y
        var to = from + (height === undefined ? item.height : height)
        if (from - revealMargin < view.contentY)
            scrollTo(from - revealMargin)
        else if (to + revealMargin > view.contentY + view.height)
            scrollTo(Math.min(from - revealMargin, to + revealMargin - view.height))
    }
    // An item brought into view on request (the active alarms, a new error) stays in view
    // while the page lays itself out, which it does only before its next frame: a page just
    // turned to, or a line whose text just changed, has not yet its place. It is followed
    // until the user moves the page or the keyboard, or the page goes.
    property Item following: null
    property bool scrollingItself: false
    function showInView(item) {
        following = item
        followUp()
    }
    function followUp() {
        if (following === null)
            return
        if (!page.visible) {
            following = null
            return
        }
        scrollingItself = true
        reveal(following)
        // What the user is typing in stays in view before all.
        var focused = page.Window.activeFocusItem
        if (focused !== null && holds(focused))
            reveal(focused)
        scrollingItself = false
    }
    // While the user works on the page (the keyboard is on one of its items): a line that
    // has just changed its word on their edits.
    function showWhileEditing(item) {
        var focused = page.Window.activeFocusItem
        if (focused !== null && holds(focused))
            showInView(item)
    }
    Connections {
        target: page.following !== null ? page.Window.window : null
        function onAfterAnimating() { page.followUp() }
    }
    Connections {
        target: view
        enabled: page.following !== null
        function onContentYChanged() {
            if (!page.scrollingItself)
                page.following = null
        }
    }
    // For a page without fields of its own: Tab stops on its frame, which then takes the
    // scrolling keys (arrows, Home, End too) that the side menu keeps for itself.
    property bool takesKeys: false
    function takeKeyboard() { view.forceActiveFocus(Qt.TabFocusReason) }
    function holds(item) {
        for (var p = item; p !== null; p = p.parent) {
            if (p === body)
                return true
        }
        return false
    }
    Connections {
        target: page.Window.window
        enabled: page.visible
        function onActiveFocusItemChanged() {
            var item = page.Window.activeFocusItem
            if (item !== view)
                page.following = null
            if (item !== null && page.holds(item))
                page.reveal(item)
        }
    }

    Flickable {
        id: view
        objectName: page.objectName + "_view"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.height
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        // Nothing to move where it all fits: a drag is left to what lies under it.
        interactive: page.scrolls
        activeFocusOnTab: page.takesKeys
        // In the content area's margin beside the frame, over nothing the page shows;
        // always there while the page scrolls, so the user sees at once that it goes on.
        ScrollBar.vertical: ScrollBar {
            objectName: page.objectName + "_scrollBar"
            parent: page
            x: page.width + 3
            y: 0
            height: page.height
            policy: page.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        // Keys that the focused item left alone come here on their way up.
        Keys.onPressed: function (event) {
            if (event.modifiers === Qt.NoModifier && page.scrollKey(event.key))
                event.accepted = true
        }
        Item {
            id: body
            width: view.width
            // The tallest of what the page holds as it would lay itself out, or the frame.
            readonly property real needed: {
                var h = 0
                for (var i = 0; i < children.length; ++i)
                    h = Math.max(h, children[i].implicitHeight)
                return h
            }
            height: Math.max(view.height, Math.ceil(needed))
        }
    }
    // Where the keys go, as the side menu's ring shows it for the menu.
    Rectangle {
        objectName: page.objectName + "_keysFrame"
        anchors.fill: view
        anchors.margins: -3
        visible: view.activeFocus
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        radius: 3
    }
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
